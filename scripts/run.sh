#!/usr/bin/env bash
# Installs the dependencies, builds and installs Tavlen (under /usr/local: the binaries, the
# launcher entry and its icon) and starts it in the current desktop session.
# Without a display (a bare server) it brings up the headless desktop and runs Tavlen there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"

if [ "${TAVLEN_SKIP_INSTALL:-}" != 1 ]; then
  bash "$root/scripts/install-deps.sh"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLEN_BUILD_TESTS=OFF -DTAVLEN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
prefix=${TAVLEN_PREFIX:-/usr/local}
cmake --install "$build" --prefix "$prefix" >/dev/null

if [ -z "${DISPLAY:-}" ]; then
  desktop=/tmp/tavlen-run-desktop
  bash "$root/scripts/desktop.sh" stop "$desktop" >/dev/null 2>&1 || true
  bash "$root/scripts/desktop.sh" start "$desktop"
  # shellcheck disable=SC1091
  source "$desktop/env"
  echo "No display was set: Tavlen runs on the headless desktop $DISPLAY (see $desktop/env)."
  trap 'bash "$root/scripts/desktop.sh" stop "$desktop" >/dev/null 2>&1 || true' EXIT
fi
"$prefix/bin/tavlen"
