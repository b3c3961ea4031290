#!/usr/bin/env bash
# Sets everything up, then starts Orvel against the catalogue in ORVEL_CATALOGUE_URL (by default the
# local reference catalogue on 127.0.0.1:43118, started here). With music folders (arguments, or
# ORVEL_MUSIC with folders separated by ":"), the local catalogue serves them, imported (or brought up
# to date) before it starts and followed while it runs; without, it serves the demo library, built on
# the first run.
#   bash scripts/run.sh [MUSIC_FOLDER...]
set -euo pipefail
music=("$@")
if ((${#music[@]} == 0)) && [[ -n "${ORVEL_MUSIC:-}" ]]; then IFS=: read -r -a music <<<"$ORVEL_MUSIC"; fi
for i in "${!music[@]}"; do music[i]=$(realpath -m -- "${music[i]}"); done
cd "$(dirname "$0")/.."
bash scripts/setup.sh

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

if [[ -z "${ORVEL_CATALOGUE_URL:-}" && -x build/bin/orvel-catalogue ]]; then
  if ((${#music[@]})); then
    data="${ORVEL_MUSIC_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/orvel-catalogue-music}"
    build/bin/orvel-catalogue import --data "$data" "${music[@]}"
  else
    data="${ORVEL_DEMO_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/orvel-catalogue-demo}"
    build/bin/orvel-catalogue demo --data "$data"
  fi
  # With music folders, the catalogue follows them while it serves: new, changed and removed files
  # are imported as they come.
  watch=()
  if ((${#music[@]})); then watch=(--watch "${music[@]}"); fi
  build/bin/orvel-catalogue serve --data "$data" --listen 127.0.0.1:43118 "${watch[@]}" &
  pids+=($!)
fi

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  build/bin/orvel
else
  echo "run: no display; serving the page for any browser instead (Ctrl+C to stop)"
  build/bin/orvel-headless
fi
