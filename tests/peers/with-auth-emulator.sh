#!/usr/bin/env bash
# Runs a command with the Firebase Authentication emulator (project "demo-tavlen", offline)
# on free local ports; the emulator exports FIREBASE_AUTH_EMULATOR_HOST to the command.
# The emulator is stopped by its process id when the command ends or this script is stopped.
set -uo pipefail
peers=$(cd "$(dirname "$0")" && pwd)
firebase="$peers/node_modules/.bin/firebase"
if [ ! -x "$firebase" ]; then
  echo "firebase-tools is not installed: run scripts/install-test-peers.sh" >&2
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi

work=$(mktemp -d /tmp/tavlen-auth-emulator.XXXXXX)
read -r auth hub logging < <(python3 - <<'PY'
import socket
sockets = [socket.socket() for _ in range(3)]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in sockets))
PY
)
cat >"$work/firebase.json" <<JSON
{
  "emulators": {
    "auth": { "host": "127.0.0.1", "port": $auth },
    "hub": { "host": "127.0.0.1", "port": $hub },
    "logging": { "host": "127.0.0.1", "port": $logging },
    "ui": { "enabled": false },
    "singleProjectMode": true
  }
}
JSON

emulator=
cleanup() {
  if [ -n "$emulator" ] && kill -0 "$emulator" 2>/dev/null; then
    kill -TERM "$emulator" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$emulator" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$emulator" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# The command's exit status (77 = skipped included) is the emulator's exit status.
# Its output goes to a file of its own, printed after it (the emulator's log only on failure).
# The emulator gets a HOME of its own for its configuration store; the command keeps ours.
{ printf 'exec >%q 2>&1\n' "$work/output"; printf 'export HOME=%q\n' "$HOME"; printf '%q ' "$@"; echo; } >"$work/command"
cd "$work"
HOME="$work" "$firebase" emulators:exec --only auth --project demo-tavlen --config "$work/firebase.json" \
  "bash $work/command" >"$work/emulator.log" 2>&1 &
emulator=$!
wait "$emulator"
status=$?
emulator=
[ -f "$work/output" ] && cat "$work/output"
if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
  sed -e '/^\s*$/d' "$work/emulator.log" | tail -n 60 >&2
fi
exit "$status"
