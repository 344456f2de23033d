#!/usr/bin/env bash
# Installs the Debian 12 packages the suite builds with (only those missing)
# and makes the locales the tests run under besides C (German and US
# English, UTF-8), as root or through sudo.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -v '^\s*#' "$here/packages.txt" | sed '/^\s*$/d')
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The test locales: each named in /etc/locale.gen, then made by locale-gen
# (Debian's reads that file only; the locales made before are kept).
made=$(locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | sed 's/utf-8$/utf8/')
wanted_locales=()
for l in de_DE en_US; do
  printf '%s\n' "$made" | grep -qx "$(echo "$l" | tr '[:upper:]' '[:lower:]').utf8" || wanted_locales+=("$l.UTF-8 UTF-8")
done
if [ ${#wanted_locales[@]} -gt 0 ]; then
  echo "Making the locales: ${wanted_locales[*]}"
  for l in "${wanted_locales[@]}"; do
    grep -qx "$l" /etc/locale.gen 2>/dev/null || echo "$l" | $sudo tee -a /etc/locale.gen >/dev/null
  done
  $sudo locale-gen --keep-existing
fi
