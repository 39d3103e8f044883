#!/bin/sh
# Runs a command on an X server of its own. Xvfb picks a free display number
# itself and reports it once it accepts connections (-displayfd), so tests
# started together never race for a number as `xvfb-run -a` does.
#
#   with_display.sh [--fresh-data] COMMAND [ARGS...]
#
# --fresh-data points XDG_DATA_HOME at an empty folder of this run, removed
# afterwards, so that no run sees what another left behind.
set -eu
fresh=0
if [ "${1:-}" = --fresh-data ]; then
  fresh=1
  shift
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-display-XXXXXX")
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
# The number comes once the server is ready; an empty read means it ended.
read -r number <"$work/display" || number=
if [ -z "$number" ]; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
if [ "$fresh" -eq 1 ]; then
  mkdir "$work/data"
  XDG_DATA_HOME="$work/data"
  export XDG_DATA_HOME
fi
status=0
env -u WAYLAND_DISPLAY DISPLAY=":$number" "$@" || status=$?
exit "$status"
