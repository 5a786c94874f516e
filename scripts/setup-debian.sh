#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build clang libclang-rt-14-dev
  # scripts/test.sh checks that the tree is formatted.
  clang-format
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev
  libvterm-dev libcups2-dev
  fonts-dejavu-core fonts-liberation2
  socat poppler-utils xvfb python3
  cups cups-client cups-bsd inetutils-telnetd xdg-utils
  # Tests on a real X server: Xvfb (above), a window manager, Qt's X11
  # platform plug-in (libqxcb is in libqt6gui6) and the XCB headers.
  openbox libqt6gui6 libxcb1-dev
  # The workbook layer writes .xlsx (libxlsxwriter) and reads it back (libzip,
  # pugixml); tests check its workbooks with an independent reader (ssconvert).
  libxlsxwriter-dev libzip-dev libpugixml-dev gnumeric
  # Pivot tables and charts are checked in LibreOffice, headless, through
  # its Python bridge.
  libreoffice-calc-nogui python3-uno
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
# Tests start their own private cupsd and telnetd; no package may start a
# service of its own (a telnet daemon on port 23, the system's cupsd), so
# service starts are refused while installing.
policy=/usr/sbin/policy-rc.d
had_policy=0
[ -e "$policy" ] && had_policy=1
if [ "$had_policy" -eq 0 ]; then
  printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
  $sudo chmod +x "$policy"
fi
status=0
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" || status=$?
[ "$had_policy" -eq 0 ] && $sudo rm -f "$policy"
exit "$status"
