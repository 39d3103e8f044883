#!/bin/sh
# Installs the Debian 12 packages the build and the tests need. Quick and
# silent when everything is already there; `apt-get update` runs at most once.
set -eu

packages="g++ cmake ninja-build make pkg-config git
nlohmann-json3-dev libssl-dev libzip-dev libbrotli-dev libgtest-dev libicu-dev"

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  echo "Installing:$missing"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
fi
