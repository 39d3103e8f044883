#!/bin/sh
# Runs the driver as another user (65534) against data folders that are
# missing, not folders, or another user's, and prints what each answered and
# how long it took. Needs root.
#     bench/data_folder_probe.sh build/tavrelorrin-cli
set -u
case "${1:-}" in
  ""|-h|--help) echo "usage: data_folder_probe.sh CLI  (run as root)"; exit 0 ;;
esac
cli=$1
work=$(mktemp -d /tmp/tavrel-folder-probe-XXXXXX)
chmod 755 "$work"
cp "$cli" "$work/cli" && chmod 755 "$work/cli"
as_user() {  # xdg command
  start=$(date +%s.%N)
  out=$(timeout 10 setpriv --reuid=65534 --regid=65534 --clear-groups env -i XDG_DATA_HOME="$1" HOME="$1" LANG=C.UTF-8 "$work/cli" "$2" null 2>/dev/null)
  status=$?
  end=$(date +%s.%N)
  printf '  exit %s in %.2fs: %s\n' "$status" "$(echo "$end - $start" | bc)" "$(printf '%s' "$out" | cut -c1-400)"
}

echo "XDG_DATA_HOME missing inside a folder the user cannot write:"
mkdir -m 755 "$work/system"
as_user "$work/system/xdg" get_receipt_datasets
echo "  left: $(ls -A "$work/system")"

echo "data folder is a file:"
mkdir -m 700 "$work/h1" && chown 65534:65534 "$work/h1"
touch "$work/h1/tavrelorrin" && chown 65534:65534 "$work/h1/tavrelorrin"
as_user "$work/h1" get_receipt_datasets

echo "data folder the user may not open:"
mkdir -m 700 "$work/h2" && chown 65534:65534 "$work/h2"
mkdir -m 000 "$work/h2/tavrelorrin" && chown 65534:65534 "$work/h2/tavrelorrin"
as_user "$work/h2" get_receipt_datasets

echo "another user made tavrelorrin first in a shared XDG_DATA_HOME:"
mkdir -m 1777 "$work/shared"
mkdir -m 777 "$work/shared/tavrelorrin" && chown 65533:65533 "$work/shared/tavrelorrin"
as_user "$work/shared" get_receipt_datasets
as_user "$work/shared" get_settings
echo "  in their folder afterwards: $(ls -A "$work/shared/tavrelorrin")"

echo "data folder links to a shared 1777 folder another user holds locked:"
mkdir -m 700 "$work/h3" && chown 65534:65534 "$work/h3"
mkdir -m 1777 "$work/tmp"
ln -s "$work/tmp" "$work/h3/tavrelorrin"
flock "$work/tmp" sleep 30 &
holder=$!
sleep 0.5
as_user "$work/h3" get_receipt_datasets
kill "$holder" 2>/dev/null
wait 2>/dev/null
rm -rf "$work"
