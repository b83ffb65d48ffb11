#!/usr/bin/env bash
# scripts/check-source on a small tree of its own: what it finds, and what it lets be.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src/drive" "$tree/src/batch" "$tree/src/front/window"
cat >"$tree/src/drive/words.cpp" <<'CPP'
// 转存：a comment in Chinese is no word of the user's
const char* a = "facts only";
const char* b = "转存失败";  // a word where facts belong
const char* c = "OK";  // "注意" in a comment
/* "块注释里的" words
   "也不算" */
const char* d = "\"转存\"";
const char* e = "其他";  // source-check: words, a test's own name
CPP
cat >"$tree/src/batch/words.cpp" <<'CPP'
const char* f = "转存失败";
CPP
cat >"$tree/src/front/window/words.cpp" <<'CPP'
const char* g = "开始";
CPP
for i in $(seq 501); do echo "int x$i;"; done >"$tree/src/drive/long.h"
{ echo "// source-check: long, a table made by a tool"; for i in $(seq 600); do echo "int y$i;"; done; } \
  >"$tree/src/drive/table.h"
for i in $(seq 500); do echo "int z$i;"; done >"$tree/src/drive/at_the_limit.h"
status=0
said=$("$check" "$tree" 2>&1) || status=$?
expected="src/drive/long.h: 501 lines, over 500: split it by concern (or say why not: \"source-check: long\")
src/drive/words.cpp:3: a literal in Chinese outside src/batch and src/front: words are made there; give facts here (or say why not: \"source-check: words\")
src/drive/words.cpp:7: a literal in Chinese outside src/batch and src/front: words are made there; give facts here (or say why not: \"source-check: words\")"
if [ "$status" -ne 1 ] || [ "$said" != "$expected" ]; then
  printf 'status %s, said:\n%s\nexpected status 1 and:\n%s\n' "$status" "$said" "$expected" >&2
  exit 1
fi
echo "the check finds what it should, and only that"
