#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing. Safe to run again.
#
#   scripts/setup-debian.sh program   what building and running the program
#                                     needs (scripts/run.sh)
#   scripts/setup-debian.sh [test]    that, and what building and running
#                                     every test needs (scripts/test.sh, CI)
set -euo pipefail
set_name=${1:-test}

program_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # Qt's X11 platform plug-in (libqxcb is in libqt6gui6).
  libqt6gui6
  libcups2-dev
  # The workbook layer writes .xlsx (libxlsxwriter) and reads it back
  # (libzip, pugixml).
  libxlsxwriter-dev libzip-dev libpugixml-dev
  # The faces that the host's font names are drawn with.
  fonts-dejavu-core fonts-liberation2
  # Workbooks and the session log are opened with the desktop's opener.
  xdg-utils
)

test_packages=(
  clang libclang-rt-14-dev
  # scripts/test.sh checks that the tree is formatted.
  clang-format
  libgtest-dev libgmock-dev
  libvterm-dev
  socat poppler-utils xvfb python3
  cups cups-client cups-bsd inetutils-telnetd
  # Tests on a real X server: Xvfb (above), a window manager and the XCB
  # headers.
  openbox libxcb1-dev
  # Tests check the workbooks with an independent reader (ssconvert).
  gnumeric
  # Pivot tables and charts are checked in LibreOffice, headless, through
  # its Python bridge.
  libreoffice-calc-nogui python3-uno
)

case "$set_name" in
  program) packages=("${program_packages[@]}") ;;
  test) packages=("${program_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [program|test]" >&2; exit 2 ;;
esac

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
