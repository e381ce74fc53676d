#!/usr/bin/env bash
# A private MariaDB server for the tests and the demo.
#
#   scripts/testdb.sh start|stop|status|env
#
# The data directory lives under the build tree ($KOR_TEST_DIR, default
# build/testdb); the server listens on 127.0.0.1 only, on its own port and
# socket. 'start' creates the test database and user on first use and is
# idempotent; 'stop' stops only the server this script started (pid file).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DIR=${KOR_TEST_DIR:-$ROOT/build/testdb}
PORT=${KOR_TEST_PORT:-13306}
USER_NAME=${KOR_TEST_USER:-kordrv}
PASSWORD=${KOR_TEST_PASSWORD:-kordrv-pw}
DB=${KOR_TEST_DB:-kortest}
DATA=$DIR/data
SOCK=$DIR/mysqld.sock
PIDFILE=$DIR/mysqld.pid
LOG=$DIR/mysqld.log

find_bin() {
  for b in "$@"; do
    if command -v "$b" >/dev/null 2>&1; then command -v "$b"; return 0; fi
    for d in /usr/sbin /usr/bin /usr/libexec; do
      if [ -x "$d/$b" ]; then echo "$d/$b"; return 0; fi
    done
  done
  return 1
}

client() { mariadb --no-defaults -S "$SOCK" -uroot "$@"; }

running() {
  [ -f "$PIDFILE" ] || return 1
  local pid; pid=$(cat "$PIDFILE" 2>/dev/null || true)
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}

# The tests read the general log of their own sessions (by thread id) and
# of their own logins (by user) while every other test's statements pour
# into the same table: the server's default table (CSV) has no index, so
# each look would read all of it. It becomes a MyISAM table indexed by
# session and by user, once per data directory (the server refuses to
# change a log table while the log is on: it is off at the server's start,
# and the tests turn it on).
general_log_table() {
  local have
  have=$(client -N -B -e "SELECT COUNT(DISTINCT INDEX_NAME) FROM information_schema.STATISTICS
    WHERE TABLE_SCHEMA = 'mysql' AND TABLE_NAME = 'general_log'
      AND INDEX_NAME IN ('kor_session', 'kor_user')")
  [ "$have" = 2 ] && return 0
  client <<'SQL'
SET GLOBAL general_log = 0;
ALTER TABLE mysql.general_log ENGINE = MyISAM;
ALTER TABLE mysql.general_log DROP INDEX IF EXISTS kor_session, DROP INDEX IF EXISTS kor_user,
  ADD INDEX kor_session (thread_id, event_time), ADD INDEX kor_user (user_host(80), event_time);
SQL
}

start() {
  if running; then echo "testdb: already running (port $PORT)"; return 0; fi
  mkdir -p "$DIR"
  local server install
  server=$(find_bin mariadbd mysqld) || { echo "testdb: mariadbd not found (run scripts/install-deps.sh)" >&2; exit 1; }
  install=$(find_bin mariadb-install-db mysql_install_db) || { echo "testdb: mariadb-install-db not found" >&2; exit 1; }
  local runas; runas=$(id -un)
  local fresh=0
  if [ ! -d "$DATA/mysql" ]; then
    rm -rf "$DATA"
    "$install" --no-defaults --datadir="$DATA" --user="$runas" \
      --auth-root-authentication-method=socket --skip-test-db >"$DIR/install.log" 2>&1 \
      || { cat "$DIR/install.log" >&2; exit 1; }
    fresh=1
  fi
  # max_allowed_packet: the large-value tests send values of 17 MB, and one
  # just above this limit.
  "$server" --no-defaults --datadir="$DATA" --user="$runas" \
    --bind-address=127.0.0.1 --port="$PORT" --socket="$SOCK" --pid-file="$PIDFILE" \
    --log-error="$LOG" --skip-name-resolve --innodb-buffer-pool-size=64M \
    --max-connections=500 --max-allowed-packet=24M --character-set-server=utf8mb4 \
    --collation-server=utf8mb4_general_ci >/dev/null 2>&1 &
  local i
  for i in $(seq 1 120); do
    if [ -S "$SOCK" ] && client -e 'select 1' >/dev/null 2>&1; then break; fi
    sleep 0.5
  done
  if ! client -e 'select 1' >/dev/null 2>&1; then
    echo "testdb: server did not start; log follows" >&2
    tail -n 40 "$LOG" >&2 || true
    exit 1
  fi
  if [ $fresh -eq 1 ] || ! client -e "select 1 from mysql.user where user='$USER_NAME'" | grep -q 1; then
    client <<SQL
CREATE DATABASE IF NOT EXISTS \`$DB\`;
CREATE USER IF NOT EXISTS '$USER_NAME'@'%' IDENTIFIED VIA mysql_native_password USING PASSWORD('$PASSWORD');
CREATE USER IF NOT EXISTS '$USER_NAME'@'localhost' IDENTIFIED VIA mysql_native_password USING PASSWORD('$PASSWORD');
CREATE USER IF NOT EXISTS '$USER_NAME'@'127.0.0.1' IDENTIFIED VIA mysql_native_password USING PASSWORD('$PASSWORD');
GRANT ALL PRIVILEGES ON *.* TO '$USER_NAME'@'%' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO '$USER_NAME'@'localhost' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO '$USER_NAME'@'127.0.0.1' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
  fi
  general_log_table
  # Session ids start again at every server start, and the tests find a
  # session's statements in the general log by its id: the log of an
  # earlier run would answer for today's sessions.
  client -e "TRUNCATE TABLE mysql.general_log" >/dev/null 2>&1 || true
  echo "testdb: running on 127.0.0.1:$PORT (socket $SOCK)"
}

stop() {
  if ! running; then echo "testdb: not running"; rm -f "$PIDFILE"; return 0; fi
  local pid; pid=$(cat "$PIDFILE")
  kill "$pid" 2>/dev/null || true
  local i
  for i in $(seq 1 120); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
  done
  if kill -0 "$pid" 2>/dev/null; then kill -9 "$pid" 2>/dev/null || true; fi
  rm -f "$PIDFILE"
  echo "testdb: stopped"
}

status() {
  if running; then echo "testdb: running on 127.0.0.1:$PORT (pid $(cat "$PIDFILE"))"; else echo "testdb: not running"; return 1; fi
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status) status ;;
  env)
    echo "export KOR_TEST_HOST=127.0.0.1 KOR_TEST_PORT=$PORT KOR_TEST_USER=$USER_NAME KOR_TEST_PASSWORD=$PASSWORD KOR_TEST_DB=$DB KOR_TEST_SOCKET=$SOCK" ;;
  *) echo "usage: $0 start|stop|status|env" >&2; exit 2 ;;
esac
