# Sourced by the scripts. `heartbeat [--every SECONDS] [--log FILE] WHAT COMMAND...` runs the
# command with its standard output and error passed on as lines (to standard output, or with
# --log into FILE), and whenever nothing has shown on standard output for 30 s (or SECONDS), says
# what it is at there: "  ... WHAT (90 s)". A long configure, build, install or test run thus
# never sits silent.
# The command's status is heartbeat's. COMMAND is a program: a shell function run this way
# would run without set -e.
heartbeat() {
  local log=/dev/stdout every=30
  if [[ $1 == --every ]]; then
    every=$2
    shift 2
  fi
  if [[ $1 == --log ]]; then
    log=$2
    shift 2
  fi
  local what=$1 dir relay status=0
  shift
  dir=$(mktemp -d)
  mkfifo "$dir/output"
  : >"$dir/running"
  if [[ $log == /dev/stdout ]]; then
    heartbeat_relay "$what" "$dir/running" yes "$every" <"$dir/output" &
  else
    heartbeat_relay "$what" "$dir/running" no "$every" <"$dir/output" 3>"$log" &
  fi
  relay=$!
  "$@" >"$dir/output" 2>&1 || status=$?
  # The relay ends at the end of the output, or within a second of the command's end when a
  # process it left behind (Wine's server) still holds the output open.
  rm -f "$dir/running"
  wait "$relay" || true
  rm -rf "$dir"
  return "$status"
}

# Reads the command's output; writes its lines to standard output (shown=yes) or to fd 3.
heartbeat_relay() {
  local what=$1 running=$2 shown=$3 every=$4 line='' part status start=$SECONDS last=$SECONDS
  emit() {
    if [[ $shown == yes ]]; then
      printf '%s\n' "$1"
      last=$SECONDS
    else
      printf '%s\n' "$1" >&3
    fi
  }
  while :; do
    IFS= read -r -t 1 part && status=0 || status=$?
    if ((status == 0)); then
      emit "$line$part"
      line=''
    else
      line+=$part
      if ((status <= 128)) || [[ ! -e $running ]]; then
        [[ -z $line ]] || emit "$line"
        return 0
      fi
    fi
    if ((SECONDS - last >= every)); then
      printf '  ... %s (%d s)\n' "$what" $((SECONDS - start))
      last=$SECONDS
    fi
  done
}
