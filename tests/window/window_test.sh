#!/bin/sh
# The window test: starts the real program on its own Xvfb with a fresh data
# folder, checks the window's title, size and minimum size, waits until the
# page shows the consent screen (painted in the primary blue only after the
# consent status came through the bridge) and saves a screenshot to
# OUT_DIR/window.png. Also checks the message without a display, and that a
# second start on the same data folder says the window is already open
# instead of opening another.
#
#   window_test.sh PROGRAM PROBE OUT_DIR
set -eu
program=$1
probe=$2
out=$3
mkdir -p "$out"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

# Without a display the program says so and fails.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME="$data" "$program" > "$out/no-display.txt" 2>&1 || status=$?
if [ "$status" -eq 0 ] || ! grep -q "^failed to run TavrelOrrin: no display is available" "$out/no-display.txt"; then
  echo "expected the no-display failure, got status $status:"
  cat "$out/no-display.txt"
  exit 1
fi

XDG_DATA_HOME="$data" sh "$(dirname "$0")/with_display.sh" sh -c '
  "$1" > "$3/program.log" 2>&1 &
  app=$!
  status=0
  "$2" --title TavrelOrrin --width 1240 --height 820 --min-width 1024 --min-height 720 \
       --color 005fb8 --timeout 240 --png "$3/window.png" || status=$?
  if [ "$status" -eq 0 ]; then
    "$1" > "$3/second.log" 2>&1 &
    second=$!
    started=$(date +%s)
    # Until it says so, ends, or two minutes have passed (a loaded machine).
    until grep -q "TavrelOrrinはすでに起動しています。" "$3/second.log" || ! kill -0 "$second" 2>/dev/null ||
        [ $(($(date +%s) - started)) -ge 120 ]; do
      sleep 0.1
    done
    if ! grep -q "TavrelOrrinはすでに起動しています。" "$3/second.log"; then
      if kill -0 "$second" 2>/dev/null; then
        echo "a second start did not say that the window is already open within $(($(date +%s) - started)) s:"
      else
        ended=0
        wait "$second" || ended=$?
        echo "a second start ended with status $ended after $(($(date +%s) - started)) s without saying that the window is already open:"
      fi
      cat "$3/second.log"
      ls -l "$3/second.log"
      status=1
    fi
    # It waits on its message box; that is all it shows.
    kill "$second" 2>/dev/null || true
    wait "$second" 2>/dev/null || true
  fi
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  exit "$status"' sh "$program" "$probe" "$out"
echo "screenshot: $out/window.png"
