#!/usr/bin/env bash
# Installs a build tree into a temporary prefix and registers the drivers
# from the installed template in a private odbcinst.ini, as a system
# installation would (cmake --install, then odbcinst -i -d -f). Fails when
# a library or the template is missing, when the template names another
# directory than the prefix, or when the driver manager's configuration
# does not list both drivers with the installed paths.
#
#   tests/install/check_install.sh <build dir>
set -euo pipefail

BUILD=$(cd "$1" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kor-install-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
PREFIX=$WORK/prefix

fail() { echo "check_install: $*" >&2; exit 1; }
trap 'echo "check_install: the command at line $LINENO failed" >&2' ERR

cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 ||
  { cat "$WORK/install.log" >&2; fail "cmake --install failed"; }

# The libraries, side by side (the driver loads libbrwsetup.so from its
# own directory).
LIBDIR=$(dirname "$(find "$PREFIX" -name libkordrvw.so -print -quit)")
[ -n "$LIBDIR" ] && [ "$LIBDIR" != "." ] || fail "libkordrvw.so not installed under $PREFIX"
for lib in libkordrvw.so libkordrv.so libbrwsetup.so; do
  [ -f "$LIBDIR/$lib" ] || fail "$lib not installed in $LIBDIR"
done

TEMPLATE=$PREFIX/share/kordrv/odbcinst.ini
[ -f "$TEMPLATE" ] || fail "template $TEMPLATE not installed"
grep -qx "Driver = $LIBDIR/libkordrvw.so" "$TEMPLATE" ||
  fail "template does not name $LIBDIR/libkordrvw.so: $(cat "$TEMPLATE")"
grep -qx "Driver = $LIBDIR/libkordrv.so" "$TEMPLATE" ||
  fail "template does not name $LIBDIR/libkordrv.so: $(cat "$TEMPLATE")"

# Registration into a private configuration, never the system's.
mkdir -p "$WORK/etc"
export ODBCSYSINI=$WORK/etc ODBCINSTINI=odbcinst.ini ODBCINI=$WORK/etc/odbc.ini
: >"$WORK/etc/odbcinst.ini"
odbcinst -i -d -f "$TEMPLATE" >"$WORK/odbcinst.log" 2>&1 ||
  { cat "$WORK/odbcinst.log" >&2; fail "odbcinst -i -d -f failed"; }
listed=$(odbcinst -q -d)
for name in KorDrvW KorDrv; do
  grep -qx "\[$name\]" <<<"$listed" || fail "odbcinst -q -d does not list $name: $listed"
done
registered=$(odbcinst -q -d -n KorDrvW)
grep -qx "Driver=$LIBDIR/libkordrvw.so" <<<"$registered" ||
  fail "KorDrvW is registered as: $registered"
registered=$(odbcinst -q -d -n KorDrv)
grep -qx "Driver=$LIBDIR/libkordrv.so" <<<"$registered" ||
  fail "KorDrv is registered as: $registered"
# The registered drivers load through the driver manager: a connect to a
# port where no server listens reaches the driver, which answers for itself.
cat >"$WORK/etc/odbc.ini" <<INI
[nowhere-w]
Driver = KorDrvW
MySQLHost = 127.0.0.1
MySQLPort = 1

[nowhere-a]
Driver = KorDrv
MySQLHost = 127.0.0.1
MySQLPort = 1
INI
preload=()
# A sanitizer build's library needs its runtime first in the client. awk
# reads all of ldd's output: leaving early could end ldd with SIGPIPE,
# which pipefail would count as a failure.
asan=$(ldd "$LIBDIR/libkordrvw.so" | awk '/libasan/ && !found {print $3; found = 1}')
[ -z "$asan" ] || preload=(env "LD_PRELOAD=$asan" ASAN_OPTIONS=detect_leaks=0)
for dsn in nowhere-w nowhere-a; do
  out=$("${preload[@]}" isql -v "$dsn" </dev/null 2>&1 || true)
  grep -q "\[Brantlow\]" <<<"$out" || fail "the driver of $dsn did not answer: $out"
done
echo "check_install: installed into $LIBDIR and registered both drivers"
