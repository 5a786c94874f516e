#!/usr/bin/env bash
# Installs what is missing, builds, and runs zelclient against the simulated host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
scripts/build.sh release
# A simulated host plays a short demo session; see tools/demo/.
exec scripts/run-demo.sh "$@"
