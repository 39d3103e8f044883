#!/bin/sh
# Runs one fuzz target as a test:
#   run_fuzzer.sh BINARY NAME FUZZ_SOURCE_DIR FUZZ_BUILD_DIR [DICTIONARY]
# First every kept regression input of the target, byte for byte; then new
# inputs for FUZZ_SECONDS seconds (5 unless set) from the committed seeds,
# the generated seeds and what earlier runs found. Any crash, leak, hang
# (FUZZ_INPUT_TIMEOUT seconds on one input, 10 unless set) or undefined
# behaviour fails the test; the input is left in the build folder's
# artifacts/ and the reproduction command is printed.
set -eu
binary=$1 name=$2 source=$3 build=$4 dictionary=${5:-}
seconds=${FUZZ_SECONDS:-5}
corpus=$build/corpus/$name
artifacts=$build/artifacts
mkdir -p "$corpus" "$artifacts"
# The scratch files of path-taking readers go to a RAM disk where there is one.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  TMPDIR=/dev/shm
  export TMPDIR
fi

regressions=$source/regressions/$name
if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
  echo "== $name: kept regression inputs"
  "$binary" -rss_limit_mb=2048 -timeout="${FUZZ_INPUT_TIMEOUT:-10}" "$regressions"/*
fi

set -- "$corpus"
for dir in "$source/seeds/$name" "$build/generated-seeds/$name"; do
  if [ -d "$dir" ]; then set -- "$@" "$dir"; fi
done
dict=""
if [ -n "$dictionary" ]; then dict="-dict=$dictionary"; fi
echo "== $name: fuzzing for $seconds s"
# shellcheck disable=SC2086
exec "$binary" -max_total_time="$seconds" -timeout="${FUZZ_INPUT_TIMEOUT:-10}" -rss_limit_mb=2048 \
  -max_len="${FUZZ_MAX_LEN:-65536}" -print_final_stats=1 -artifact_prefix="$artifacts/$name-" $dict "$@"
