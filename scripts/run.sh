#!/usr/bin/env bash
# Installs what is missing, builds, and runs zelclient.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
scripts/build.sh release
exec build/bin/zelclient "$@"
