#!/usr/bin/env bash
# Runs every test: installs what is missing, builds both libraries in a
# normal and in a sanitizer (AddressSanitizer + UndefinedBehaviorSanitizer)
# configuration, starts the private test server, runs CTest in both builds
# and stops the server again. Exits non-zero on any failure.
#
#   scripts/run-tests.sh            everything
#   KOR_BUILDS="build" scripts/run-tests.sh    only the normal build
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
JOBS=${KOR_JOBS:-$(nproc)}
BUILDS=${KOR_BUILDS:-"build build-asan"}

bash scripts/install-deps.sh

configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

for b in $BUILDS; do
  case "$b" in
    build) configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo ;;
    build-asan) configure build-asan -DCMAKE_BUILD_TYPE=Debug -DKOR_SANITIZE=ON ;;
    *) echo "unknown build $b" >&2; exit 2 ;;
  esac
  echo "== building $b"
  cmake --build "$b" -j "$JOBS"
done

export KOR_TEST_DIR=${KOR_TEST_DIR:-$ROOT/build/testdb}
bash scripts/testdb.sh start
trap 'bash scripts/testdb.sh stop >/dev/null 2>&1 || true' EXIT
eval "$(bash scripts/testdb.sh env)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/tests/support/lsan.supp}

status=0
for b in $BUILDS; do
  echo "== testing $b"
  if ! ctest --test-dir "$b" --output-on-failure -j "$JOBS" --timeout 300; then
    status=1
  fi
done
# The fuzz targets, each for a bounded time (KOR_FUZZ_SECONDS, 0 skips).
if [ "${KOR_FUZZ_SECONDS:-20}" != "0" ]; then
  echo "== fuzzing"
  if ! bash scripts/fuzz.sh "${KOR_FUZZ_SECONDS:-20}"; then
    status=1
  fi
fi
exit $status
