#!/usr/bin/env bash
# Catalogue proxy benchmark: the same upstream reached (a) directly, (b) through orvel-headless and
# (c) through nginx as a reverse proxy, measured side by side in one run with wrk over loopback.
# Also records the host's resident memory at rest after it has served the page.
#
# Usage: bench/proxy_bench.sh [--write] [PATH/TO/orvel-headless]
#   --write   replace the figures section of bench/README.md with this run's table
# Settings (environment): BENCH_ROUNDS (3), BENCH_SECONDS per wrk run (5), BENCH_CONNECTIONS (32).
set -euo pipefail

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(cd "$script_dir/.." && pwd)

write_readme=0
host_bin=""
for arg in "$@"; do
    case "$arg" in
        --write) write_readme=1 ;;
        -h | --help) sed -n '2,9p' "${BASH_SOURCE[0]}"; exit 0 ;;
        *) host_bin=$arg ;;
    esac
done
host_bin=${host_bin:-$repo_dir/build-bench/bin/orvel-headless}
[[ -x $host_bin ]] || { echo "proxy_bench: no executable at $host_bin (build target orvel-headless first)" >&2; exit 1; }
for tool in wrk curl /usr/sbin/nginx sha256sum ss; do
    command -v "$tool" >/dev/null || { echo "proxy_bench: missing $tool" >&2; exit 1; }
done

rounds=${BENCH_ROUNDS:-3}
seconds=${BENCH_SECONDS:-5}
connections=${BENCH_CONNECTIONS:-32}
(( rounds >= 1 && rounds <= 10 && seconds >= 1 && seconds <= 30 && connections >= 1 && connections <= 256 )) ||
    { echo "proxy_bench: BENCH_ROUNDS 1..10, BENCH_SECONDS 1..30, BENCH_CONNECTIONS 1..256" >&2; exit 1; }
stream_connections=2
curl_repeats=5

work=$(mktemp -d /tmp/orvel-bench.XXXXXX)
chmod 755 "$work"  # nginx workers drop root rights and must still read the served files
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

log() { echo "[bench] $*" >&2; }

free_port() {
    local port
    for _ in $(seq 100); do
        port=$((20000 + RANDOM % 30000))
        # Any socket on the port counts, not only listeners: after heavy runs the port may still be the
        # local end of thousands of closing connections, and nginx's bind then fails.
        if [[ -z $(ss -Htan "sport = :$port") ]] && ! grep -qx "$port" "$work/ports" 2>/dev/null; then
            echo "$port" >>"$work/ports"
            echo "$port"
            return
        fi
    done
    echo "proxy_bench: no free port found" >&2
    exit 1
}

# Waits (bounded) until something answers HTTP on the port.
wait_http() {
    local url=$1
    for _ in $(seq 100); do
        curl -s -o /dev/null --max-time 1 "$url" && return 0
        sleep 0.1
    done
    echo "proxy_bench: nothing answers at $url" >&2
    exit 1
}

# ---- upstream content -------------------------------------------------------------------------------
mkdir -p "$work/www/api" "$work/www/stream"
cat >"$work/www/api/tracks.json" <<'JSON'
{"items":[{"id":101,"title":"Harbour Lights","artist":{"id":7,"name":"The Quiet Coast"},"album":{"id":31,"title":"Tidelines"},"duration":214,"quality":"LOSSLESS"},{"id":102,"title":"Paper Moons","artist":{"id":9,"name":"Ada Venn"},"album":{"id":44,"title":"Night Post"},"duration":187,"quality":"HIGH"}],"limit":2,"offset":0,"total":2}
JSON
head -c $((50 * 1024 * 1024)) /dev/urandom >"$work/www/stream/track.bin"
stream_sha=$(sha256sum "$work/www/stream/track.bin" | cut -d' ' -f1)
chmod -R a+rX "$work/www"

# ---- nginx instances (own prefix, config and temp dirs; never the system ones) -----------------------
start_nginx() {  # name, config body
    local name=$1 body=$2 dir="$work/$1"
    mkdir -p "$dir/temp"
    cat >"$dir/nginx.conf" <<CONF
worker_processes 2;
pid $dir/nginx.pid;
error_log $dir/error.log warn;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $dir/temp/body;
    proxy_temp_path $dir/temp/proxy;
    fastcgi_temp_path $dir/temp/fastcgi;
    uwsgi_temp_path $dir/temp/uwsgi;
    scgi_temp_path $dir/temp/scgi;
    keepalive_requests 1000000;
$body
}
CONF
    /usr/sbin/nginx -p "$dir" -c "$dir/nginx.conf" -e "$dir/error.log" -g 'daemon off;' &
    pids+=($!)
    declare -g "${name}_nginx_pid=$!"
}

upstream_port=$(free_port)
start_nginx upstream "
    types { application/json json; application/octet-stream bin; }
    sendfile on;
    server {
        listen 127.0.0.1:$upstream_port;
        root $work/www;
    }"

nginx_proxy_port=$(free_port)
start_nginx proxy "
    upstream catalogue {
        server 127.0.0.1:$upstream_port;
        keepalive 64;
    }
    server {
        listen 127.0.0.1:$nginx_proxy_port;
        location / {
            proxy_pass http://catalogue;
            proxy_http_version 1.1;
            proxy_set_header Connection \"\";
            proxy_set_header X-Forwarded-For \$proxy_add_x_forwarded_for;
            # Streamed like the host: each piece goes on as it arrives, nothing spooled to disk. Pieces
            # are read into one buffer of proxy_buffer_size; its 4 KB default alone would cap the stream.
            proxy_buffering off;
            proxy_buffer_size 256k;
            proxy_buffers 4 256k;
            proxy_busy_buffers_size 256k;
        }
    }"

# ---- the host ---------------------------------------------------------------------------------------
ORVEL_PORT=0 ORVEL_CATALOGUE_URL="http://127.0.0.1:$upstream_port" "$host_bin" >"$work/host.out" 2>"$work/host.err" &
host_pid=$!
pids+=("$host_pid")
host_port=""
for _ in $(seq 100); do
    host_port=$(sed -n 's#^Listening on http://127\.0\.0\.1:\([0-9]*\)/.*#\1#p' "$work/host.out")
    [[ -n $host_port ]] && break
    kill -0 "$host_pid" 2>/dev/null || { cat "$work/host.err" >&2; echo "proxy_bench: host exited" >&2; exit 1; }
    sleep 0.1
done
[[ -n $host_port ]] || { echo "proxy_bench: host printed no address" >&2; exit 1; }

direct="http://127.0.0.1:$upstream_port"
via_host="http://127.0.0.1:$host_port"
via_nginx="http://127.0.0.1:$nginx_proxy_port"
wait_http "$direct/api/tracks.json"
wait_http "$via_nginx/api/tracks.json"
log "upstream :$upstream_port, host :$host_port (pid $host_pid), nginx proxy :$nginx_proxy_port"

# ---- host memory at rest after serving the page -----------------------------------------------------
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
hwm_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status"; }

curl -sf --max-time 5 -o "$work/index.html" "$via_host/" || { echo "proxy_bench: the host did not serve /" >&2; exit 1; }
# Local scripts, style sheets and icons the page names (bounded to the first 20).
mapfile -t assets < <(grep -oE '(src|href)="[^"]+"' "$work/index.html" | sed -E 's/^(src|href)="//; s/"$//' |
    grep -vE '^([a-z]+:|//|#)' | sed 's#^\./##; s#^/##' | sort -u | head -20)
asset_count=0
for asset in "${assets[@]}"; do
    curl -sf --max-time 5 -o /dev/null "$via_host/$asset" && asset_count=$((asset_count + 1))
done
sleep 2
rest_rss_kb=$(rss_kb "$host_pid")
log "host at rest after / and $asset_count assets: VmRSS ${rest_rss_kb} kB"

# ---- correctness of the streamed body through both proxies -------------------------------------------
for base in "$via_host" "$via_nginx"; do
    got=$(curl -sf --max-time 60 "$base/stream/track.bin" | sha256sum | cut -d' ' -f1)
    [[ $got == "$stream_sha" ]] || { echo "proxy_bench: streamed body through $base differs" >&2; exit 1; }
done

# ---- wrk runs ------------------------------------------------------------------------------------
# Prints one line: requests/s, p50 us, p99 us, MB/s (bytes incl. heads), failed (errors + non-2xx/3xx),
# requests, bytes.
cat >"$work/report.lua" <<'LUA'
done = function(summary, latency, requests)
    local secs = summary.duration / 1e6
    local e = summary.errors
    io.write(string.format("RESULT %.1f %.0f %.0f %.1f %d %.0f %.0f\n", summary.requests / secs,
        latency:percentile(50), latency:percentile(99), summary.bytes / secs / 1048576,
        e.connect + e.read + e.write + e.timeout + e.status, summary.requests, summary.bytes))
end
LUA

run_wrk() {  # threads connections url -> RESULT fields
    local out
    out=$(timeout $((seconds + 30)) wrk -t"$1" -c"$2" -d"${seconds}s" --timeout 10s --latency -s "$work/report.lua" "$3")
    echo "$out" >>"$work/wrk.log"
    local line
    line=$(grep '^RESULT ' <<<"$out") || { echo "proxy_bench: wrk gave no result for $3" >&2; exit 1; }
    echo "${line#RESULT }"
}

declare -A rps p50 p99 mbs curl_mbs failed json_ticks json_requests stream_ticks stream_bytes
names=(direct host nginx)
declare -A base=([direct]=$direct [host]=$via_host [nginx]=$via_nginx)
# The processes whose CPU time each target costs: the upstream for direct, the proxy alone otherwise.
declare -A procs=([direct]="$upstream_nginx_pid $(ps -o pid= --ppid "$upstream_nginx_pid")" [host]=$host_pid
    [nginx]="$proxy_nginx_pid $(ps -o pid= --ppid "$proxy_nginx_pid")")
for name in "${names[@]}"; do
    failed[$name]=0; json_ticks[$name]=0; json_requests[$name]=0; stream_ticks[$name]=0; stream_bytes[$name]=0
done
cpu_ticks() { local pid sum=0 t; for pid in $1; do t=$(awk '{print $14 + $15}' "/proc/$pid/stat"); sum=$((sum + t)); done; echo "$sum"; }

# Warm-up: opens pooled upstream connections and faults in both proxies' code paths.
for name in "${names[@]}"; do
    timeout 10 wrk -t1 -c4 -d1s "${base[$name]}/api/tracks.json" >/dev/null
done

# Interleaved rounds, so that load from others on the machine falls on every target alike.
for round in $(seq "$rounds"); do
    for name in "${names[@]}"; do
        t0=$(cpu_ticks "${procs[$name]}")
        read -r r l50 l99 _ f n _ < <(run_wrk 2 "$connections" "${base[$name]}/api/tracks.json")
        json_ticks[$name]=$((json_ticks[$name] + $(cpu_ticks "${procs[$name]}") - t0)); json_requests[$name]=$((json_requests[$name] + n))
        rps[$name]+="$r "; p50[$name]+="$l50 "; p99[$name]+="$l99 "; failed[$name]=$((failed[$name] + f))
        log "round $round json   $name: $r req/s, p50 ${l50} us, p99 ${l99} us, failed $f"
    done
    for name in "${names[@]}"; do
        t0=$(cpu_ticks "${procs[$name]}")
        read -r _ _ _ m f _ b < <(run_wrk 1 "$stream_connections" "${base[$name]}/stream/track.bin")
        stream_ticks[$name]=$((stream_ticks[$name] + $(cpu_ticks "${procs[$name]}") - t0)); stream_bytes[$name]=$((stream_bytes[$name] + b))
        mbs[$name]+="$m "; failed[$name]=$((failed[$name] + f))
        log "round $round stream $name: $m MB/s (wrk, $stream_connections connections), failed $f"
    done
done

# Single-connection downloads timed by curl, interleaved the same way.
for _ in $(seq "$curl_repeats"); do
    for name in "${names[@]}"; do
        speed=$(curl -sf --max-time 60 -o /dev/null -w '%{speed_download}' "${base[$name]}/stream/track.bin")
        curl_mbs[$name]+="$(awk -v s="$speed" 'BEGIN {printf "%.1f", s / 1048576}') "
    done
done

after_rss_kb=$(rss_kb "$host_pid")
peak_rss_kb=$(hwm_kb "$host_pid")
host_threads=$(awk '/^Threads:/ {print $2}' "/proc/$host_pid/status")

median() { tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}'; }
verdict() { awk -v v="$1" -v t="$2" -v dir="$3" 'BEGIN {ok = (dir == "min") ? v >= t : v <= t; print ok ? "met" : "MISSED"}'; }
ms() { awk -v us="$1" 'BEGIN {printf "%.2f", us / 1000}'; }
mb() { awk -v kb="$1" 'BEGIN {printf "%.1f", kb / 1024}'; }
clk_tck=$(getconf CLK_TCK)
per_request_us() { awk -v t="$1" -v n="$2" -v hz="$clk_tck" 'BEGIN {printf "%.0f", (n > 0) ? t / hz * 1e6 / n : 0}'; }
per_gb_s() { awk -v t="$1" -v b="$2" -v hz="$clk_tck" 'BEGIN {printf "%.2f", (b > 0) ? t / hz / (b / 1073741824) : 0}'; }

declare -A m_rps m_p50 m_p99 m_mbs m_curl
for name in "${names[@]}"; do
    m_rps[$name]=$(median "${rps[$name]}"); m_p50[$name]=$(median "${p50[$name]}"); m_p99[$name]=$(median "${p99[$name]}")
    m_mbs[$name]=$(median "${mbs[$name]}"); m_curl[$name]=$(median "${curl_mbs[$name]}")
done

rps_ratio=$(ratio "${m_rps[host]}" "${m_rps[nginx]}")
stream_ratio=$(ratio "${m_mbs[host]}" "${m_mbs[direct]}")
curl_ratio=$(ratio "${m_curl[host]}" "${m_curl[direct]}")
nginx_curl_ratio=$(ratio "${m_curl[nginx]}" "${m_curl[direct]}")
rest_mb=$(mb "$rest_rss_kb")

table=$(
    echo "| target | JSON req/s | p50 ms | p99 ms | CPU µs per JSON request | 50 MB stream MB/s (wrk, $stream_connections conn) | 50 MB stream MB/s (curl, 1 conn) | CPU s per GB streamed | failed requests |"
    echo "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"
    for name in "${names[@]}"; do
        label=$name
        case $name in direct) label="direct to upstream" ;; host) label="through orvel-headless" ;; nginx) label="through nginx proxy" ;; esac
        printf '| %s | %.0f | %s | %s | %s | %.0f | %.0f | %s | %d |\n' "$label" "${m_rps[$name]}" "$(ms "${m_p50[$name]}")" \
            "$(ms "${m_p99[$name]}")" "$(per_request_us "${json_ticks[$name]}" "${json_requests[$name]}")" "${m_mbs[$name]}" \
            "${m_curl[$name]}" "$(per_gb_s "${stream_ticks[$name]}" "${stream_bytes[$name]}")" "${failed[$name]}"
    done
    echo
    echo "| target | measured | goal | result |"
    echo "| --- | ---: | ---: | --- |"
    echo "| host JSON req/s ÷ nginx proxy req/s | $rps_ratio | ≥ 1.00 | $(verdict "$rps_ratio" 1.0 min) |"
    echo "| host stream MB/s ÷ direct MB/s (wrk) | $stream_ratio | ≥ 0.90 | $(verdict "$stream_ratio" 0.9 min) |"
    echo "| (information) one curl download, host ÷ direct; nginx proxy ÷ direct: $nginx_curl_ratio | $curl_ratio | – | – |"
    echo "| host VmRSS at rest after / and $asset_count assets | $rest_mb MB | ≤ 40 MB | $(verdict "$rest_mb" 40 max) |"
    echo
    echo "Host memory after the whole run (for information): VmRSS $(mb "$after_rss_kb") MB, peak VmHWM $(mb "$peak_rss_kb") MB, $host_threads threads."
    echo "Medians of $rounds interleaved rounds of ${seconds} s each (wrk: 2 threads, $connections connections for JSON;"
    echo "1 thread, $stream_connections connections for the stream) and of $curl_repeats curl downloads per target."
    echo "CPU columns: user+system time of the upstream nginx (direct) or of the proxy process alone (host, nginx proxy)"
    echo "over all wrk runs of that kind, divided by the requests or bytes wrk counted."
)

echo
echo "$table"

if (( write_readme )); then
    readme="$script_dir/README.md"
    cmdline="bench/proxy_bench.sh --write${host_bin:+ $(realpath --relative-to="$repo_dir" "$host_bin")}"
    section=$(
        echo "<!-- figures:begin -->"
        echo "Run on $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')),"
        echo "shared with other work; wrk $(wrk --version 2>&1 | head -1 | awk '{print $2}'), nginx $(/usr/sbin/nginx -v 2>&1 | sed 's#.*/##')."
        echo "Command: \`$cmdline\` (BENCH_ROUNDS=$rounds BENCH_SECONDS=$seconds BENCH_CONNECTIONS=$connections)"
        echo
        echo "$table"
        echo "<!-- figures:end -->"
    )
    if [[ -f $readme ]] && grep -q '<!-- figures:begin -->' "$readme"; then
        awk -v section="$section" '
            /<!-- figures:begin -->/ {print section; skip = 1; next}
            /<!-- figures:end -->/ {skip = 0; next}
            !skip {print}' "$readme" >"$work/README.md"
        cp "$work/README.md" "$readme"
    else
        printf '# Benchmarks\n\n%s\n' "$section" >>"$readme"
    fi
    log "figures written to $readme"
fi
