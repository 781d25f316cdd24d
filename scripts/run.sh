#!/usr/bin/env bash
# `make run`: starts the local stand-in of the account service in the background, points the program at
# it (its origin, its loopback address and its test authority) and stops it when the program ends.
# The stand-in prints SMS codes to this terminal and keeps its accounts in BUILD/account-service.
set -euo pipefail
build=${1:-build}

# Without a Secret Service a sign-in does not outlive a restart. When none answers on the session bus,
# run in a session bus of our own with gnome-keyring, as the end-to-end tests do; its keyring lives in
# BUILD/keyring. The marker keeps a keyring that fails to start from sending us round again.
secret_service_answers() {
  timeout 5 gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
    --method org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1
}
if [[ -z "${QUORVELLE_RUN_OWN_BUS:-}" ]] && ! secret_service_answers; then
  if command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null; then
    keyring="$(pwd)/$build/keyring"
    mkdir -p "$keyring/data" "$keyring/run"
    chmod 700 "$keyring" "$keyring/data" "$keyring/run"
    echo "No Secret Service answers on the session bus; starting one of our own (keyring in $keyring)." >&2
    export QUORVELLE_RUN_OWN_BUS=1
    # shellcheck disable=SC2016
    exec dbus-run-session -- bash -c '
      printf %s quorvelle-make-run |
        XDG_DATA_HOME="$1/data" XDG_RUNTIME_DIR="$1/run" gnome-keyring-daemon --unlock --components=secrets >/dev/null
      exec bash "$2" "${@:3}"' keyring "$keyring" "$0" "$@"
  fi
  echo "No Secret Service answers on the session bus and dbus-run-session or gnome-keyring-daemon is missing;" \
    "a sign-in will not outlive a restart." >&2
fi
state="$build/account-service"
port=${ACCOUNT_SERVICE_PORT:-8443}
mkdir -p "$state"
rm -f "$state/endpoint.json"

node tests/peers/account-service/server.mjs --state "$state" --port "$port" &
service=$!
trap 'kill "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true' EXIT

for _ in $(seq 100); do
  [[ -s "$state/endpoint.json" ]] && break
  if ! kill -0 "$service" 2>/dev/null; then
    echo "The account service stand-in did not start (is port $port taken? try ACCOUNT_SERVICE_PORT=0)." >&2
    exit 1
  fi
  sleep 0.1
done
[[ -s "$state/endpoint.json" ]] || { echo "The account service stand-in did not become ready." >&2; exit 1; }

field() { node -e 'process.stdout.write(String(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"))[process.argv[2]]))' "$state/endpoint.json" "$1"; }
QUORVELLE_API_ORIGIN=$(field origin) QUORVELLE_API_ADDRESS=$(field address) QUORVELLE_API_CA_FILE=$(field caFile) \
  "./$build/quorvelle" "${@:2}"
