#!/usr/bin/env bash
# Sets everything up, then starts Orvel against the catalogue in ORVEL_CATALOGUE_URL (by default the
# local reference catalogue on 127.0.0.1:43118, built and started here with its demo library).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

if [[ -z "${ORVEL_CATALOGUE_URL:-}" && -x build/bin/orvel-catalogue ]]; then
  data="${ORVEL_DEMO_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/orvel-catalogue-demo}"
  build/bin/orvel-catalogue demo --data "$data"
  build/bin/orvel-catalogue serve --data "$data" --listen 127.0.0.1:43118 &
  pids+=($!)
fi

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  build/bin/orvel
else
  echo "run: no display; serving the page for any browser instead (Ctrl+C to stop)"
  build/bin/orvel-headless
fi
