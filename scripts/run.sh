#!/usr/bin/env bash
# Installs what building and running the program needs, builds the program,
# its plug-ins and the simulated host (build-run/, without tests or
# benchmarks), and runs zelclient against the simulated host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh program
scripts/build.sh program
# A simulated host plays a short demo session; see tools/demo/.
exec scripts/run-demo.sh "$@"
