#!/usr/bin/env bash
# Outside peers the tests run against, from the npm registry, kept under tests/peers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$root/tests/peers/package.json" ] || exit 0
cd "$root/tests/peers"
npm ci --no-audit --no-fund --loglevel=error >/dev/null
