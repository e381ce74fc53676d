#!/usr/bin/env bash
# Runs test programs with a temporary directory of their own ($TMPDIR) and
# fails when anything is left in it afterwards: a test removes the
# temporary files and directories it makes, on every path out.
#
#   tests/support/check_no_leftovers.sh <program> [<program>...]
set -uo pipefail

TMP=$(mktemp -d "${TMPDIR:-/tmp}/kor-leftovers-XXXXXX")
trap 'rm -rf "$TMP"' EXIT
status=0
for prog in "$@"; do
  mkdir -p "$TMP/run"
  if ! TMPDIR="$TMP/run" "$prog" >"$TMP/log" 2>&1; then
    echo "check_no_leftovers: $prog failed:" >&2
    tail -n 30 "$TMP/log" >&2
    status=1
  fi
  left=$(ls -A "$TMP/run")
  if [ -n "$left" ]; then
    echo "check_no_leftovers: $prog left behind in \$TMPDIR: $left" >&2
    status=1
  fi
  rm -rf "$TMP/run"
done
[ $status -eq 0 ] && echo "check_no_leftovers: nothing left behind by $#"
exit $status
