#!/usr/bin/env bash
# Runs every test: installs what is missing, builds both libraries in a
# normal and in a sanitizer (AddressSanitizer + UndefinedBehaviorSanitizer)
# configuration, starts the private test server, runs CTest in both builds
# and stops the server again. A third build with ThreadSanitizer
# (build-tsan) runs only the stress test, a few end-to-end tests and the
# lock tests, to keep the run short. Exits non-zero on any failure.
#
#   scripts/run-tests.sh            everything
#   KOR_BUILDS="build" scripts/run-tests.sh    only the normal build
#   KOR_BUILDS="build-tsan" scripts/run-tests.sh    only the ThreadSanitizer part
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
JOBS=${KOR_JOBS:-$(nproc)}
BUILDS=${KOR_BUILDS:-"build build-asan build-tsan"}
# The programs of the ThreadSanitizer build and the tests it runs from them.
TSAN_TARGETS="kordrvw kordrv e2e_stress e2e_fault e2e_stmt unit_platform unit_tp unit_rd e2e_agent_xa e2e_xa_switch e2e_dtc unit_core_dispatch unit_dataset_threads"
TSAN_TESTS='^Stress\.|/Fault\.|/Stmt\.|^CriticalSection\.|^Tp(Worker|WaitSet)\.|^Routing\.|^AgentXa\.|/XaSwitch\.|/XaTrace\.|^Dispenser\.|/Dtc(Trace)?\.|^CallProtocol\.|^ConnCallLockTest\.|^DatasetThreads\.'

bash scripts/install-deps.sh

# One formatting style for the whole tree (.clang-format).
format_status=0
bash scripts/check-format.sh || format_status=1

configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DKOR_WERROR=ON "$@" >/dev/null
}

for b in $BUILDS; do
  case "$b" in
    build) configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo ;;
    build-asan) configure build-asan -DCMAKE_BUILD_TYPE=Debug -DKOR_SANITIZE=ON ;;
    build-tsan) configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOR_SANITIZE=thread ;;
    *) echo "unknown build $b" >&2; exit 2 ;;
  esac
  echo "== building $b"
  if [ "$b" = build-tsan ]; then
    cmake --build "$b" -j "$JOBS" --target $TSAN_TARGETS
  else
    cmake --build "$b" -j "$JOBS"
  fi
done

export KOR_TEST_DIR=${KOR_TEST_DIR:-$ROOT/build/testdb}
bash scripts/testdb.sh start
trap 'bash scripts/testdb.sh stop >/dev/null 2>&1 || true' EXIT
eval "$(bash scripts/testdb.sh env)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/tests/support/lsan.supp}
# Any ThreadSanitizer report fails the test that made it (exit code 66).
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=0:exitcode=66:second_deadlock_stack=1:suppressions=$ROOT/tests/support/tsan.supp}

status=0
# What failed, repeated at the very end so that the tail of a long log tells it.
failures=()
for b in $BUILDS; do
  echo "== testing $b"
  filter=()
  if [ "$b" = build-tsan ]; then
    filter=(-R "$TSAN_TESTS")
    export KOR_STRESS_SECONDS=${KOR_TSAN_STRESS_SECONDS:-5}
  else
    unset KOR_STRESS_SECONDS
  fi
  if ! ctest --test-dir "$b" --output-on-failure -j "$JOBS" --timeout 300 "${filter[@]}"; then
    status=1
    failed_list="$b/Testing/Temporary/LastTestsFailed.log"
    if [ -s "$failed_list" ]; then
      failures+=("tests in $b: $(cut -d: -f2- "$failed_list" | tr '\n' ' ')")
    else
      failures+=("tests in $b")
    fi
  fi
done
# The fuzz targets, each for a bounded time (KOR_FUZZ_SECONDS, 0 skips).
if [ "${KOR_FUZZ_SECONDS:-20}" != "0" ]; then
  echo "== fuzzing"
  if ! bash scripts/fuzz.sh "${KOR_FUZZ_SECONDS:-20}" 2>&1; then
    status=1
    failures+=("fuzzing (see the fuzz: lines above)")
  fi
fi
[ $format_status -eq 0 ] || { echo "== sources not formatted (see above)"; status=1; failures+=("formatting"); }
if [ $status -eq 0 ]; then
  echo "== all tests passed"
else
  echo "== FAILED:"
  for f in "${failures[@]}"; do echo "   $f"; done
fi
exit $status
