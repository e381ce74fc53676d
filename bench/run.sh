#!/usr/bin/env bash
# Runs the benchmark: builds the driver and the benchmark in a Release tree
# (build-bench), starts the local test server, and measures the Unicode
# driver against the MariaDB C client library and `mariadb --quick` on the
# same rows. Prints one line per figure; the JSON lines go to
# build-bench/bench-results.json.
#
#   bench/run.sh                 full size (1,000,000 and 4,000,000 rows)
#   bench/run.sh --rows 100000   a quicker run on smaller tables
#   bench/run.sh --only fetch,point --runs 3
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"

bash scripts/install-deps.sh >/dev/null
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOR_TESTS=OFF -DKOR_WERROR=ON >/dev/null
cmake --build build-bench -j "${KOR_JOBS:-$(nproc)}" >/dev/null

export KOR_TEST_DIR=${KOR_TEST_DIR:-$ROOT/build/testdb}
started=0
if ! bash scripts/testdb.sh status >/dev/null 2>&1; then
  bash scripts/testdb.sh start >/dev/null
  started=1
fi
eval "$(bash scripts/testdb.sh env)"
# The tests switch the general log on; it would be measured too.
mariadb --no-defaults -S "$KOR_TEST_SOCKET" -uroot -e "SET GLOBAL general_log=0" || true

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
export KOR_BENCH_CONNECT="DRIVER=$ROOT/build-bench/libkordrvw.so;HOST=$KOR_TEST_HOST;PORT=$KOR_TEST_PORT;UID=$KOR_TEST_USER;PWD={$KOR_TEST_PASSWORD};DATABASE=$KOR_TEST_DB"
status=0
build-bench/bench/kordrv_bench --json build-bench/bench-results.json "$@" || status=$?
if [ "$started" = 1 ]; then bash scripts/testdb.sh stop >/dev/null; fi
exit $status
