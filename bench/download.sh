#!/usr/bin/env bash
# Download throughput, side by side in one run from one nginx on loopback with warm file
# caches, median of three rounds each:
#   - curl fetching the objects four at a time,
#   - the bare WinHTTP ceiling under Wine (four threads, 64 KiB reads, nothing else),
#   - the launcher's Downloader under Wine (four workers, no limit, every object verified),
#   - and, for reference, the launcher's HTTP client alone on four threads.
# Two sets of objects: many middling ones and one large one.
#
#   bench/download.sh [build folder]   (default: <repo>/build, built by scripts/test.sh)
#   BENCH_SETS="64x4 1x256"            object sets as <count>x<MiB>
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
sets=${BENCH_SETS:-64x4 1x256}
rounds=3
exe=$build/bench/bench_download.exe
[ -x "$build/wine-run" ] && [ -f "$exe" ] || { echo "bench: build first (scripts/test.sh)"; exit 1; }
unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY
for tool in nginx curl python3; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "bench: $tool is missing (scripts/deps.sh)"; exit 1; }
done

data=$build/bench-data/download
rm -rf "$data/nginx" "$data/staging"
mkdir -p "$data/nginx/temp" "$data/served"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
publish=$repo/tools/publish/publish.py
[ -f "$data/key.pem" ] || python3 "$publish" keygen --private-key "$data/key.pem" >/dev/null

# Content and its published form, per set.
for set in $sets; do
  count=${set%x*}
  mib=${set#*x}
  content=$data/content-$set
  mkdir -p "$content"
  for i in $(seq 1 "$count"); do
    f=$content/pack$i.pak
    if [ ! -f "$f" ] || [ "$(stat -c %s "$f")" -ne $((mib * 1048576)) ]; then
      head -c $((mib * 1048576)) /dev/urandom >"$f"
    fi
  done
  find "$content" -name 'pack*.pak' | sort -V | tail -n +$((count + 1)) | xargs -r rm -f
  rm -rf "$data/served/$set"
  python3 "$publish" build --content "$content" --out "$data/served/$set" --private-key "$data/key.pem" \
    --object-base-url "http://127.0.0.1:$port/$set/objects" --build bench >/dev/null
done

# Started as root, nginx runs its workers as the user its configuration names (nobody when it
# names none), and they must read the data, which may lie below a home folder that only its
# owner can enter: they run as this user.
user_line=""
[ "$(id -u)" != 0 ] || user_line="user $(id -un) $(id -gn);"
cat >"$data/nginx/nginx.conf" <<CONF
$user_line
daemon off;
worker_processes 4;
pid $data/nginx/nginx.pid;
error_log $data/nginx/error.log;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $data/nginx/temp/body;
  proxy_temp_path $data/nginx/temp/proxy;
  fastcgi_temp_path $data/nginx/temp/fastcgi;
  uwsgi_temp_path $data/nginx/temp/uwsgi;
  scgi_temp_path $data/nginx/temp/scgi;
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:$port;
    root $data/served;
  }
}
CONF
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
"$nginx_bin" -e "$data/nginx/error.log" -p "$data/nginx" -c "$data/nginx/nginx.conf" &
nginx=$!
trap 'kill "$nginx" 2>/dev/null || true; wait "$nginx" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.05; done

median() { tr ' ' '\n' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
rate() { awk -v n="$1" -v t="$2" 'BEGIN { printf "%.1f", n / t }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

for set in $sets; do
  count=${set%x*}
  mib=${set#*x}
  served=$data/served/$set
  base="http://127.0.0.1:$port/$set/objects"
  cat "$served"/objects/* >/dev/null   # warm the cache
  got=$data/curl-$set
  rm -rf "$got" && mkdir -p "$got"

  # curl: the same requests as the launcher's (a range from 0, identity encoding), four at a time.
  config=$got/config
  : >"$config"
  for f in "$served"/objects/*; do
    name=$(basename "$f")
    printf 'url = "%s/%s"\noutput = "%s/%s"\n' "$base" "$name" "$got" "$name" >>"$config"
  done
  times=""
  for _ in $(seq 1 $rounds); do
    find "$got" -type f ! -name config -delete
    t0=$(date +%s.%N)
    curl -s --no-progress-meter --fail --parallel --parallel-max 4 -H 'Accept-Encoding: identity' -r 0- -K "$config"
    t1=$(date +%s.%N)
    times="$times $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')"
  done
  for f in "$served"/objects/*; do
    cmp -s "$f" "$got/$(basename "$f")" || { echo "bench: curl fetched $(basename "$f") wrongly"; exit 1; }
  done
  rm -rf "$got"
  curl_t=$(echo $times | median)

  out=$(WINEDEBUG=-all "$build/wine-run" "$exe" "$served/manifest.json" "$data/staging" $rounds 4 2>&1 | tr -d '\r')
  ours=$(echo "$out" | sed -n 's/.* seconds=\([0-9.]*\) client_seconds.*/\1/p' | head -n 1)
  alone=$(echo "$out" | sed -n 's/.*client_seconds=\([0-9.]*\).*/\1/p' | head -n 1)
  ceiling=$(echo "$out" | sed -n 's/.*ceiling_seconds=\([0-9.]*\).*/\1/p' | head -n 1)
  [ -n "$ours" ] && [ -n "$alone" ] && [ -n "$ceiling" ] || { echo "bench: bench_download gave no time: $out"; exit 1; }

  total=$((count * mib))
  echo "$count objects of $mib MiB ($total MiB), median of $rounds rounds:"
  echo "  curl --parallel-max 4:                           $(rate "$total" "$curl_t") MiB/s"
  echo "  bare WinHTTP ceiling (Wine, 4 threads, 64 KiB):  $(rate "$total" "$ceiling") MiB/s"
  echo "  launcher Downloader (Wine, 4 workers, verified): $(rate "$total" "$ours") MiB/s"
  echo "  launcher HTTP client alone (Wine, 4 threads):    $(rate "$total" "$alone") MiB/s"
  echo "  ratio Downloader / WinHTTP ceiling:              $(ratio "$ceiling" "$ours")"
  echo "  ratio Downloader / curl:                         $(ratio "$curl_t" "$ours")"
  echo "  ratio WinHTTP ceiling / curl:                    $(ratio "$curl_t" "$ceiling")"
done
