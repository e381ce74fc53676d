#!/usr/bin/env bash
# Builds every libFuzzer target with clang in build-fuzz and runs each for
# a bounded time. Exits non-zero when a target crashes or fails to build.
#
#   scripts/fuzz.sh [seconds per target, default 20]
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
SECS=${1:-20}
BUILD=${KOR_FUZZ_BUILD:-build-fuzz}
JOBS=${KOR_JOBS:-$(nproc)}

CC_BIN=$(command -v clang-14 || command -v clang)
CXX_BIN=$(command -v clang++-14 || command -v clang++)
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKOR_SANITIZE=ON -DKOR_FUZZ=ON -DKOR_WERROR=ON \
  -DCMAKE_C_COMPILER="$CC_BIN" -DCMAKE_CXX_COMPILER="$CXX_BIN" >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target kor_fuzz_all

LIST="$BUILD/tests/fuzz/fuzz_targets.txt"
ARTIFACTS="$BUILD/fuzz-artifacts"
mkdir -p "$ARTIFACTS"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
while read -r name exe corpus; do
  [ -n "$name" ] || continue
  work="$BUILD/fuzz-corpus/$name"
  mkdir -p "$work" "$corpus"
  # A temporary directory of its own: whatever the target leaves in it is a
  # fault (a target removes what it creates).
  tmp="$BUILD/fuzz-tmp/$name"
  rm -rf "$tmp"
  mkdir -p "$tmp"
  echo "== fuzzing $name for ${SECS}s"
  # New inputs go to the work directory; the committed seeds are read only.
  if ! TMPDIR="$tmp" "$exe" -max_total_time="$SECS" -max_len=65536 -timeout=10 \
       -rss_limit_mb=2048 -artifact_prefix="$ARTIFACTS/$name-" -print_final_stats=1 \
       "$work" "$corpus" >"$BUILD/fuzz-$name.log" 2>&1; then
    echo "fuzz: $name failed; see $BUILD/fuzz-$name.log and $ARTIFACTS" >&2
    tail -n 40 "$BUILD/fuzz-$name.log" >&2 || true
    status=1
  elif [ -n "$(ls -A "$tmp")" ]; then
    echo "fuzz: $name left temporary files behind: $(ls -A "$tmp" | tr '\n' ' ')" >&2
    status=1
  fi
  rm -rf "$tmp"
done <"$LIST"
exit $status
