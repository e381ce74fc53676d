#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need.
# Idempotent: packages already present are skipped, and 'apt-get update'
# runs once, only when something is missing.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config make
  libssl-dev
  unixodbc unixodbc-dev odbcinst
  mariadb-server mariadb-client libmariadb-dev
  libgtest-dev
  bison flex
  clang libclang-rt-14-dev clang-format
  python3 python3-pyodbc
  libdbi-perl libdbd-odbc-perl
  procps
  valgrind
  unicode-data
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# The server package must not start the system-wide service: policy-rc.d
# (present on containers) or our own runs do that.
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
