#!/usr/bin/env bash
# orvel-catalogue build benchmark, side by side in one run:
#   - import of a generated music folder (FLAC and MP3 tracks with tags) against the floor: ffmpeg
#     alone running the very same stream encodes (same arguments, same number of parallel jobs);
#   - the full demo build's wall time.
# Wall time and processor time (user + system of the process and its children) come from GNU time.
#
# Usage: bench/catalogue_bench.sh [PATH/TO/orvel-catalogue]
# Settings (environment): BENCH_TRACKS (200), BENCH_SECONDS per track (20), BENCH_JOBS (number of cores).
set -euo pipefail

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(cd "$script_dir/.." && pwd)
program=${1:-$repo_dir/build/bin/orvel-catalogue}
[[ -x $program ]] || { echo "catalogue_bench: no executable at $program" >&2; exit 1; }
tracks=${BENCH_TRACKS:-200}
seconds=${BENCH_SECONDS:-20}
jobs=${BENCH_JOBS:-$(nproc)}

work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-catalogue-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
music=$work/music
mkdir -p "$music"

echo "making $tracks tracks of $seconds s (every fourth one MP3, the others FLAC)..." >&2
make_track() {
    local i=$1 ext=flac
    (( i % 4 == 0 )) && ext=mp3
    local album=$(( i / 10 ))
    ffmpeg -nostdin -y -loglevel error -f lavfi -i "sine=f=$(( 200 + i * 7 % 600 )):d=$seconds" -ac 2 \
        -metadata title="Bench Track $i" -metadata artist="Bench Artist $(( album % 7 ))" \
        -metadata album="Bench Album $album" -metadata track=$(( i % 10 + 1 )) \
        "$music/track-$(printf %04d "$i").$ext"
}
export -f make_track
export music seconds
seq 0 $(( tracks - 1 )) | xargs -P "$jobs" -I{} bash -c 'make_track {}'

# The floor: ffmpeg with the import's own arguments for each file (FLAC stream for FLAC, AAC for MP3).
floor_one() {
    local file=$1 out
    out=$(mktemp -d "$floor_dir/t.XXXXXX")
    if [[ $file == *.flac ]]; then codec=(-c:a flac); direct=audio.flac
    else codec=(-c:a aac -b:a 192k); direct=audio.m4a; fi
    local faststart=(); [[ $direct == audio.m4a ]] && faststart=(-movflags +faststart)
    ffmpeg -nostdin -y -hide_banner -nostats -loglevel info -xerror -i "$file" \
        -map 0:a:0 -map_metadata -1 "${codec[@]}" "${faststart[@]}" "$out/$direct" \
        -map 0:a:0 -map_metadata -1 "${codec[@]}" -strict -2 -f dash -seg_duration 2 -use_template 1 -use_timeline 0 \
        -init_seg_name init.mp4 -media_seg_name 'seg-$Number%05d$.m4s' "$out/stream.mpd" \
        -map 0:a:0 -af ebur128=peak=sample:framelog=verbose -f null - 2>"$out/ffmpeg.log"
}
export -f floor_one
floor_dir=$work/floor
export floor_dir
mkdir -p "$floor_dir"

measure() {  # label, command...: prints "label wall cpu"
    local label=$1; shift
    local times=$work/time.txt
    /usr/bin/time -f '%e %U %S' -o "$times" "$@" >/dev/null 2>"$work/$label.log" || { echo "catalogue_bench: $label failed" >&2; tail -5 "$work/$label.log" >&2; exit 1; }
    read -r wall user system <"$times"
    echo "$label $wall $(echo "$user + $system" | bc)"
}

echo "floor, import, demo..." >&2
floor=$(measure floor bash -c "ls '$music'/* | xargs -P $jobs -I{} bash -c 'floor_one \"{}\"'")
import=$(measure import "$program" import --data "$work/data" -j "$jobs" "$music")
demo=$(measure demo "$program" demo --data "$work/demo")

read -r _ floor_wall floor_cpu <<<"$floor"
read -r _ import_wall import_cpu <<<"$import"
read -r _ demo_wall demo_cpu <<<"$demo"
ratio() { echo "scale=2; $1 / $2" | bc; }
per_minute() { echo "scale=0; $tracks * 60 / $1" | bc; }
per_track() { echo "scale=3; $1 / $tracks" | bc; }

echo "Run on $(date -u '+%Y-%m-%d %H:%M') UTC, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); $tracks tracks of $seconds s, $jobs jobs."
echo
echo "| run | wall s | tracks per minute | processor s | processor s per track |"
echo "| --- | ---: | ---: | ---: | ---: |"
echo "| ffmpeg alone (floor) | $floor_wall | $(per_minute "$floor_wall") | $floor_cpu | $(per_track "$floor_cpu") |"
echo "| orvel-catalogue import | $import_wall | $(per_minute "$import_wall") | $import_cpu | $(per_track "$import_cpu") |"
echo "| orvel-catalogue demo (68 tracks) | $demo_wall | | $demo_cpu | |"
echo
echo "| measure | value | goal |"
echo "| --- | ---: | ---: |"
echo "| import wall ÷ floor wall | $(ratio "$import_wall" "$floor_wall") | ≤ 1.30 |"
echo "| import processor ÷ floor processor | $(ratio "$import_cpu" "$floor_cpu") | ≤ 1.30 |"
echo "| demo wall s | $demo_wall | ≤ 90 |"
