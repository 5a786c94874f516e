#!/usr/bin/env bash
# Starts the simulated host with the demo script on a free loopback port and
# runs zelclient with the demo profile pointing at it. Expects a built tree:
# build-run/ (scripts/build.sh program), else build/ (scripts/build.sh
# release), or the folder ZEL_DEMO_BIN names. Extra arguments go to
# zelclient. Every byte the client sends (its Telnet answers, then what the
# user types) is recorded in a file in $TMPDIR that stays after the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${ZEL_DEMO_BIN:-}" ]; then
  bin=$ZEL_DEMO_BIN
else
  bin=build-run/bin
  [ -x "$bin/zelsimhost" ] && [ -x "$bin/zelclient" ] || bin=build/bin
fi
[ -x "$bin/zelsimhost" ] && [ -x "$bin/zelclient" ] || { echo "build first: scripts/build.sh program" >&2; exit 1; }

home=$(mktemp -d "${TMPDIR:-/tmp}/corvane-demo.XXXXXX")
record=$(mktemp "${TMPDIR:-/tmp}/corvane-demo-typed.XXXXXX")
host_pid=""
cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
cp tools/demo/term.ini tools/demo/demo.script "$home/"

"$bin/zelsimhost" --script "$home/demo.script" --port-file "$home/port" \
  --record "$record" >/dev/null &
host_pid=$!
for _ in $(seq 100); do [ -s "$home/port" ] && break; sleep 0.05; done
[ -s "$home/port" ] || { echo "zelsimhost did not start" >&2; exit 1; }
port=$(cat "$home/port")
sed -i "s/^Port=.*/Port=$port/" "$home/term.ini"
echo "simulated host on 127.0.0.1:$port; every byte the client sends is recorded in $record (kept after the demo)"

"$bin/zelclient" --home "$home" Demo "$@"
