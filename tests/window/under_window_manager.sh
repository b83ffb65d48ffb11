#!/bin/sh
# Runs COMMAND on a virtual X screen of WIDTHxHEIGHT under openbox, whose margins keep room at the
# top and the bottom of the screen as a desktop's panels do, with Qt on that screen; then takes
# the screen and the window manager away again. Its status is COMMAND's. With --late SECONDS,
# openbox is held still for that long as COMMAND starts, as a window manager slowed by a busy
# machine frames a window late.
# Usage: under_window_manager.sh [--late SECONDS] WIDTHxHEIGHT COMMAND [ARGUMENT...]
set -eu
late=
if [ "$1" = --late ]; then
  late=$2
  shift 2
fi
size=$1
shift
home=$(mktemp -d)
xvfb=
openbox=
stop_servers() {
  # A window manager held still (--late) takes its signal once it goes on.
  [ -z "$openbox" ] || { kill "$openbox" && kill -CONT "$openbox"; } 2>/dev/null || :
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || :
  wait 2>/dev/null || :
  openbox=
  xvfb=
}
finish() {
  stop_servers
  rm -rf "$home"
}
trap finish EXIT
trap 'exit 1' HUP INT TERM

# wait_for NAME PID CHECK...: waits up to 30 s for CHECK to succeed while the program NAME, of
# process PID, and the X server run. Fails where one of them ends first, and stops the script
# with the logs where 30 s pass.
wait_for() {
  name=$1
  pid=$2
  shift 2
  tries=0
  until "$@"; do
    tries=$((tries + 1))
    if ! kill -0 "$pid" 2>/dev/null || ! kill -0 "$xvfb" 2>/dev/null; then
      return 1
    fi
    if [ "$tries" -gt 300 ]; then
      echo "under_window_manager.sh: $name did not start within 30 s" >&2
      show_logs
      exit 1
    fi
    sleep 0.1
  done
}
show_logs() {
  for log in "$home"/Xvfb.log "$home"/openbox.log; do
    [ -s "$log" ] || continue
    echo "--- ${log##*/}:" >&2
    cat "$log" >&2
  done
}

cat >"$home/rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>30</top><bottom>40</bottom><left>0</left><right>0</right></margins>
</openbox_config>
XML

# The window manager is there once it has named itself on the screen's root window, and has
# told the screen's work area with its margins: Qt reads that area as the window starts, and
# openbox may name itself first (a font cache to make, on a system that has none, takes it
# seconds).
wm_ready() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' &&
    xprop -root _NET_WORKAREA 2>/dev/null | grep -q '= 0, 30, '
}

x_served() { xprop -root -len 0 _NET_WORKAREA >/dev/null 2>&1; }

# start_servers: the X server and openbox on it, ready; fails where either ends as it starts.
start_servers() {
  rm -f "$home/display" "$home/Xvfb.log" "$home/openbox.log"
  DISPLAY=
  # The X server picks a display number of its own, free whatever else runs beside it.
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "${size}x24" -dpi 96 3>"$home/display" \
    >"$home/Xvfb.log" 2>&1 &
  xvfb=$!
  wait_for Xvfb "$xvfb" test -s "$home/display" || return 1
  DISPLAY=:$(cat "$home/display")
  export DISPLAY
  # Served, not only numbered. (-noreset: the server would start afresh as this first client
  # leaves, while openbox comes.)
  wait_for Xvfb "$xvfb" x_served || return 1
  XDG_CONFIG_HOME=$home XDG_CACHE_HOME=$home openbox --config-file "$home/rc.xml" \
    >"$home/openbox.log" 2>&1 &
  openbox=$!
  wait_for openbox "$openbox" wm_ready || return 1
}

# On a loaded machine a server now and then ends as it starts; a fresh pair then serves, and
# what the failed one said stays on standard error.
attempt=1
until start_servers; do
  echo "under_window_manager.sh: the X server or openbox ended as it started" \
    "(attempt $attempt of 3, display ${DISPLAY:-none})" >&2
  show_logs
  stop_servers
  if [ "$attempt" -ge 3 ]; then
    exit 1
  fi
  attempt=$((attempt + 1))
done

if [ -z "$late" ]; then
  QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$home "$@"
  exit
fi
kill -STOP "$openbox"
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$home "$@" &
command=$!
sleep "$late"
kill -CONT "$openbox"
status=0
wait "$command" || status=$?
exit "$status"
