#!/usr/bin/env bash
# Runs a command with the OpenID Connect provider of oidc-provider.mjs on a free local port:
#   with-oidc-provider.sh IDENTITY_INFO_JSON COMMAND...
# exports TAVLEN_OAUTH_ISSUER and TAVLEN_TEST_OIDC_LOGIN (its account's e-mail) to the command
# and stops the provider by its process id when the command ends or this script is stopped.
set -uo pipefail
peers=$(cd "$(dirname "$0")" && pwd)
info=$1
shift
if ! command -v node >/dev/null || [ ! -d "$peers/node_modules/oidc-provider" ]; then
  echo "node or oidc-provider is not installed: run scripts/install-test-peers.sh" >&2
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi

work=$(mktemp -d /tmp/tavlen-oidc-provider.XXXXXX)
provider=
cleanup() {
  if [ -n "$provider" ] && kill -0 "$provider" 2>/dev/null; then
    kill -TERM "$provider" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$provider" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$provider" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

node "$peers/oidc-provider.mjs" "$info" >"$work/ready" 2>"$work/provider.log" &
provider=$!
for _ in $(seq 300); do
  [ -s "$work/ready" ] && break
  kill -0 "$provider" 2>/dev/null || break
  sleep 0.1
done
read -r issuer login <"$work/ready"
if [ -z "${issuer:-}" ]; then
  echo "the OpenID Connect provider did not start:" >&2
  cat "$work/provider.log" >&2
  exit 1
fi

TAVLEN_OAUTH_ISSUER=$issuer TAVLEN_TEST_OIDC_LOGIN=$login "$@"
status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 77 ] && [ -s "$work/provider.log" ]; then
  echo "--- OpenID Connect provider log" >&2
  tail -n 60 "$work/provider.log" >&2
fi
exit "$status"
