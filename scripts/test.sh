#!/usr/bin/env bash
# Installs the dependencies, builds Tavlen with AddressSanitizer and UBSan, brings up the
# headless test desktop and runs every test; stops the desktop by process id at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-test"

if [ "${TAVLEN_SKIP_INSTALL:-}" != 1 ]; then
  bash "$root/scripts/install-deps.sh"
fi
bash "$root/scripts/install-test-peers.sh"

jobs=$(nproc)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVLEN_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"

desktop=$(mktemp -d /tmp/tavlen-desktop.XXXXXX)
cleanup() { bash "$root/scripts/desktop.sh" stop "$desktop" >/dev/null 2>&1 || true; }
trap cleanup EXIT
bash "$root/scripts/desktop.sh" start "$desktop"
# shellcheck disable=SC1091
source "$desktop/env"

# Qt's own allocations make leak reports noisy; the other checks stay on.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
