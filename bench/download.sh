#!/usr/bin/env bash
# Downloader throughput: the launcher's Downloader (under Wine, four workers, no limit)
# against curl fetching the same objects four at a time, both from one nginx on loopback,
# warm file caches, best of several rounds each. The launcher's time includes verifying
# every object against its digest, as it does in a real stage; curl only writes them.
#
#   bench/download.sh [build folder]   (default: <repo>/build, built by scripts/test.sh)
#   BENCH_FILES=64 BENCH_MIB=4         number and size of the objects
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
count=${BENCH_FILES:-64}
mib=${BENCH_MIB:-4}
rounds=3
exe=$build/bench/bench_download.exe
[ -x "$build/wine-run" ] && [ -f "$exe" ] || { echo "bench: build first (scripts/test.sh)"; exit 1; }
for tool in nginx curl python3; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "bench: $tool is missing (scripts/deps.sh)"; exit 1; }
done

data=$build/bench-data/download
rm -rf "$data/out" "$data/nginx" "$data/curl" "$data/staging"
mkdir -p "$data/content" "$data/nginx/temp" "$data/curl"
for i in $(seq 1 "$count"); do
  f=$data/content/pack$i.pak
  if [ ! -f "$f" ] || [ "$(stat -c %s "$f")" -ne $((mib * 1048576)) ]; then
    head -c $((mib * 1048576)) /dev/urandom >"$f"
  fi
done
find "$data/content" -name 'pack*.pak' | sort -V | tail -n +$((count + 1)) | xargs -r rm -f

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
base="http://127.0.0.1:$port/objects"
publish=$repo/tools/publish/publish.py
[ -f "$data/key.pem" ] || python3 "$publish" keygen --private-key "$data/key.pem" >/dev/null
python3 "$publish" build --content "$data/content" --out "$data/out" --private-key "$data/key.pem" \
  --object-base-url "$base" --build bench >/dev/null

cat >"$data/nginx/nginx.conf" <<CONF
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
    root $data/out;
  }
}
CONF
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
"$nginx_bin" -e "$data/nginx/error.log" -p "$data/nginx" -c "$data/nginx/nginx.conf" &
nginx=$!
trap 'kill "$nginx" 2>/dev/null || true; wait "$nginx" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.05; done
cat "$data"/out/objects/* >/dev/null   # warm the cache

# curl: the same requests as the launcher's (a range from 0, identity encoding), four at a time.
config=$data/curl/config
: >"$config"
for f in "$data"/out/objects/*; do
  name=$(basename "$f")
  printf 'url = "%s/%s"\noutput = "%s/%s"\n' "$base" "$name" "$data/curl" "$name" >>"$config"
done
best=""
for _ in $(seq 1 $rounds); do
  rm -f "$data"/curl/*.pak
  t0=$(date +%s.%N)
  curl -s --no-progress-meter --fail --parallel --parallel-max 4 -H 'Accept-Encoding: identity' -r 0- -K "$config"
  t1=$(date +%s.%N)
  t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
  if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
done
for f in "$data"/out/objects/*; do
  cmp -s "$f" "$data/curl/$(basename "$f")" || { echo "bench: curl fetched $(basename "$f") wrongly"; exit 1; }
done

out=$(WINEDEBUG=-all "$build/wine-run" "$exe" "$data/out/manifest.json" "$data/staging" $rounds 4 2>&1 | tr -d '\r')
ours=$(echo "$out" | sed -n 's/.* seconds=\([0-9.]*\).*/\1/p' | head -n 1)
bare=$(echo "$out" | sed -n 's/.*client_seconds=\([0-9.]*\).*/\1/p' | head -n 1)
[ -n "$ours" ] && [ -n "$bare" ] || { echo "bench: bench_download gave no time: $out"; exit 1; }

total=$((count * mib))
rate() { awk -v n="$total" -v t="$1" 'BEGIN { printf "%.1f", n / t }'; }
echo "fetched $count objects of $mib MiB ($total MiB) from nginx on loopback, best of $rounds rounds"
echo "  launcher Downloader (Wine, 4 workers, verified): $(rate "$ours") MiB/s"
echo "  launcher HTTP client alone (Wine, 4 threads):    $(rate "$bare") MiB/s"
echo "  curl --parallel-max 4:                          $(rate "$best") MiB/s"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
echo "  ratio launcher Downloader / curl:               $(ratio "$best" "$ours")"
echo "  ratio launcher HTTP client alone / curl:        $(ratio "$best" "$bare")"
echo "  ratio launcher Downloader / its client alone:   $(ratio "$bare" "$ours")"
