#!/usr/bin/env bash
# Installs the Debian packages Corvane needs to build, when any is missing; with --tests,
# also the PostgreSQL server the tests start a throw-away instance of.
set -euo pipefail
packages=(build-essential cmake qt6-base-dev qt6-base-dev-tools libgl-dev libbenchmark-dev libssl-dev
  desktop-file-utils clang-format libqt6sql6-sqlite libqt6sql6-psql)
if [[ ${1-} == --tests ]]; then packages+=(postgresql); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi
