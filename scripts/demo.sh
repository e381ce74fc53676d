#!/usr/bin/env bash
# The main job: installs what is missing, builds both driver libraries,
# starts the local test server, registers both drivers and a DSN for each in
# a private unixODBC configuration (build/odbc), and opens an isql session
# through the Unicode driver.
#
#   scripts/demo.sh           interactive isql session
#   scripts/demo.sh --batch   a short non-interactive demo
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
MODE=${1:-}

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

export KOR_TEST_DIR=${KOR_TEST_DIR:-$ROOT/build/testdb}
bash scripts/testdb.sh start
eval "$(bash scripts/testdb.sh env)"

CONF=$ROOT/build/odbc
mkdir -p "$CONF"
cat > "$CONF/odbcinst.ini" <<INI
[KorDrvW]
Description = ODBC driver for MySQL 5.x servers (Unicode)
Driver = $ROOT/build/libkordrvw.so

[KorDrv]
Description = ODBC driver for MySQL 5.x servers (ANSI)
Driver = $ROOT/build/libkordrv.so
INI
cat > "$CONF/odbc.ini" <<INI
[ODBC Data Sources]
kordemo = KorDrvW
kordemo-ansi = KorDrv

[kordemo]
Driver = KorDrvW
MySQLHost = $KOR_TEST_HOST
MySQLPort = $KOR_TEST_PORT
UID = $KOR_TEST_USER
PWD = $KOR_TEST_PASSWORD
MySQLDatabase = $KOR_TEST_DB

[kordemo-ansi]
Driver = KorDrv
MySQLHost = $KOR_TEST_HOST
MySQLPort = $KOR_TEST_PORT
UID = $KOR_TEST_USER
PWD = $KOR_TEST_PASSWORD
MySQLDatabase = $KOR_TEST_DB
INI
chmod 600 "$CONF/odbc.ini"
export ODBCSYSINI=$CONF ODBCINI=$CONF/odbc.ini

echo
echo "Drivers registered in $CONF. To register them with your own unixODBC, add to odbcinst.ini:"
echo "  [KorDrvW]"
echo "  Driver = $ROOT/build/libkordrvw.so"
echo "  [KorDrv]"
echo "  Driver = $ROOT/build/libkordrv.so"
echo
echo "Use this configuration from another shell with:"
echo "  export ODBCSYSINI=$CONF ODBCINI=$CONF/odbc.ini"
echo

if ! nm -D --defined-only build/libkordrvw.so | grep -q ' SQLConnectW$'; then
  echo "The driver does not connect yet: stopping after registering it."
  exit 0
fi

if [ "$MODE" = "--batch" ]; then
  echo "SELECT 1 AS one, 'hello' AS greeting" | isql -v -b kordemo
else
  exec isql -v kordemo
fi
