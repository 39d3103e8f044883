#!/bin/sh
# Installs the Debian 12 packages the build and the tests need. Quick and
# silent when everything is already there; `apt-get update` runs at most once.
set -eu

# Build: compiler and libraries (libcurl with OpenSSL for the updater).
# Window: GTK 3 and WebKitGTK. Front end: Node.js and npm (below). Tests:
# Chromium for the browser tests, Xvfb and xauth for the window test (and
# dbus-run-session for its session-bus variant of the dialog check), the CJK
# fonts so Japanese renders, openssl and minisign for the updater's test
# certificates, keys and signatures, poppler-utils (pdfinfo, pdftoppm) to look
# inside the order-list PDF, Python 3 for the tests that drive the program
# from outside (tests/soak). The sanitizer build and the fuzz targets: clang 19
# with its runtimes (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer);
# Debian's default clang 14 cannot compile std::expected of libstdc++ 12.
packages="g++ cmake ninja-build make pkg-config git clang-19 libclang-rt-19-dev
nlohmann-json3-dev libssl-dev libzip-dev libbrotli-dev libgtest-dev libicu-dev libcurl4-openssl-dev
libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxdamage-dev libjemalloc-dev
chromium xvfb xauth dbus-daemon fonts-noto-cjk openssl minisign poppler-utils python3"

# Node.js 20.19 or newer with npm builds the front end. A machine that has
# none gets Debian's; one that has its own Node.js keeps it.
if ! command -v node > /dev/null 2>&1; then
  packages="$packages nodejs"
fi
if ! command -v npm > /dev/null 2>&1; then
  packages="$packages npm"
fi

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

# The front end's build tools need Node.js 20.19 or newer.
node_version=$(node -p 'process.versions.node' 2>/dev/null || echo 0)
node_major=${node_version%%.*}
node_rest=${node_version#*.}
node_minor=${node_rest%%.*}
if [ "$node_major" -lt 20 ] || { [ "$node_major" -eq 20 ] && [ "$node_minor" -lt 19 ]; }; then
  echo "The front end needs Node.js 20.19 or newer; this machine has $node_version." >&2
  echo "Install a newer Node.js (with npm) and run this again." >&2
  exit 1
fi
