#!/usr/bin/env bash
# The main job: installs what is missing, builds both driver libraries and
# the login library (only these: the test command builds the rest in the
# same build tree, reusing them), starts the local test server, registers
# both drivers and a DSN for each in a private unixODBC configuration
# (build/odbc), and opens an isql session through the Unicode driver.
#
# The server's port and folder are those of scripts/testdb.sh
# (KOR_TEST_PORT, default 13306; KOR_TEST_DIR, default build/testdb).
#
#   scripts/demo.sh           interactive isql session
#   scripts/demo.sh --batch   a short non-interactive demo
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
MODE=${1:-}

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOR_WERROR=ON >/dev/null
cmake --build build -j "$(nproc)" --target kordrvw kordrv brwsetup

export KOR_TEST_DIR=${KOR_TEST_DIR:-$ROOT/build/testdb}
bash scripts/testdb.sh start
eval "$(bash scripts/testdb.sh env)"

# A small sample database for the demo (kept from one run to the next).
mariadb --no-defaults -S "$KOR_TEST_SOCKET" -uroot <<'SQL'
CREATE DATABASE IF NOT EXISTS kordemo CHARACTER SET utf8mb4;
CREATE TABLE IF NOT EXISTS kordemo.cities (
  id INT PRIMARY KEY,
  name VARCHAR(40) NOT NULL,
  country CHAR(2) NOT NULL,
  population INT,
  charter DATE
) CHARACTER SET utf8mb4;
REPLACE INTO kordemo.cities VALUES
  (1, 'Lisboa', 'PT', 545796, NULL),
  (2, 'Zürich', 'CH', 421878, NULL),
  (3, 'Kraków', 'PL', 779115, '1257-06-05'),
  (4, 'Reykjavík', 'IS', 139875, '1786-08-18'),
  (5, 'Tōkyō', 'JP', 13960000, NULL);
SQL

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
MySQLDatabase = kordemo

[kordemo-ansi]
Driver = KorDrv
MySQLHost = $KOR_TEST_HOST
MySQLPort = $KOR_TEST_PORT
UID = $KOR_TEST_USER
PWD = $KOR_TEST_PASSWORD
MySQLDatabase = kordemo
INI
chmod 600 "$CONF/odbc.ini"
export ODBCSYSINI=$CONF ODBCINI=$CONF/odbc.ini

echo
echo "Drivers registered in $CONF. To use them from your own unixODBC, add to odbcinst.ini:"
echo
echo "  [KorDrvW]"
echo "  Driver = $ROOT/build/libkordrvw.so"
echo "  [KorDrv]"
echo "  Driver = $ROOT/build/libkordrv.so"
echo
echo "Use this configuration from another shell with:"
echo "  export ODBCSYSINI=$CONF ODBCINI=$CONF/odbc.ini"
echo

if [ "$MODE" = "--batch" ]; then
  echo "== isql (Unicode driver, DSN kordemo)"
  echo "SELECT * FROM cities ORDER BY id" | isql -v -b kordemo
  echo
  echo "== isql (ANSI driver, DSN kordemo-ansi)"
  echo "SELECT id, name, country FROM cities WHERE id <= 2" | isql -v -b kordemo-ansi
  echo
  echo "== pyodbc"
  # Debian's interpreter, which python3-pyodbc belongs to.
  /usr/bin/python3 - <<'PY'
import pyodbc

cn = pyodbc.connect("DSN=kordemo", autocommit=True)
cur = cn.cursor()
cur.execute("SELECT name, country, population FROM cities "
            "WHERE population > ? ORDER BY population DESC", 400000)
print([d[0] for d in cur.description])
for row in cur.fetchall():
    print(tuple(row))
cur.execute("SELECT COUNT(*) FROM cities")
print("cities:", cur.fetchone()[0])
cn.close()
PY
else
  echo "Try: SELECT * FROM cities;   (quit leaves isql)"
  exec isql -v kordemo
fi
