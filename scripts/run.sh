#!/usr/bin/env bash
# `make run`: starts the local stand-in of the account service in the background, points the program at
# it (its origin, its loopback address and its test authority) and stops it when the program ends.
# The stand-in prints SMS codes to this terminal and keeps its accounts in BUILD/account-service.
set -euo pipefail
build=${1:-build}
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
