#!/usr/bin/env bash
# The update run end to end, three ratios in one run, on one published release of 20,000
# small files and a few large ones (BENCH_LARGE files of BENCH_LARGE_MIB MiB each), served by
# nginx on 127.0.0.1:
#   1. a fresh install by the launcher (Wine, WinHTTP, 4 downloads at a time) against curl
#      fetching the same objects with 4 parallel transfers, and against the bare WinHTTP
#      ceiling under Wine fetching them the same way (speeds: above 1 is faster than it);
#   2. a no-op run (scan through the scan cache, manifest fetched and verified, clean-up of
#      a complete manifest) against only listing the same tree, sizes and times read from
#      the listings (FindFirstFileExW, basic information, large fetch; both under Wine);
#   3. a repair run (every file hashed) against b3sum over the same files (b3sum with its
#      default threads, on Linux).
# The no-op and repair comparisons are made BENCH_RUNS times (each run measures both sides
# one after the other); each run's ratios are printed and then their median. The time of
# each stage of the launcher's runs is in <data>/stages.txt.
#
#   bench/update.sh [build folder]      (default: <repo>/build, built by scripts/test.sh)
#   BENCH_SMALL=20000 BENCH_LARGE=3 BENCH_LARGE_MIB=1024 BENCH_DATA=<folder> BENCH_RUNS=3
#   BENCH_KEEP_INSTALL=1: no fresh install (nor curl), the installation of an earlier run is
#   checked; BENCH_PORT=<port>: nginx's port, so that a release published for it is reused
#   (each mode of the launcher logs to <data>/bench-<mode>.log)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
small=${BENCH_SMALL:-20000}
large=${BENCH_LARGE:-3}
large_mib=${BENCH_LARGE_MIB:-1024}
runs=${BENCH_RUNS:-3}
exe=$build/bench/bench_update.exe
[ -x "$build/wine-run" ] && [ -f "$exe" ] || { echo "bench: build first (scripts/test.sh)"; exit 1; }
unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY

data=${BENCH_DATA:-$build/bench-data/update}
content=$data/content
served=$data/served
install=$data/install
mkdir -p "$data"
: >"$data/stages.txt"   # the launcher's time per stage of each run

# Content, made once and kept for later runs of the benchmark.
stamp="$small-$large-$large_mib"
if [ "$(cat "$data/content.stamp" 2>/dev/null)" != "$stamp" ]; then
  echo "bench: making $small small files and $large x $large_mib MiB"
  rm -rf "$content" "$served" && mkdir -p "$content"
  /usr/bin/python3 - "$content" "$small" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
for i in range(count):
    folder = os.path.join(root, "data", "set%02d" % (i % 50), "group%02d" % ((i // 50) % 20))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "item%05d.bin" % i), "wb") as f:
        f.write(rng.randbytes(rng.randint(512, 8192)))
PY
  mkdir -p "$content/assets/base"
  for i in $(seq 1 "$large"); do
    head -c $((large_mib * 1048576)) /dev/urandom >"$content/assets/base/large$i.pak"
  done
  echo "$stamp" >"$data/content.stamp"
fi

# nginx on a free loopback port.
port=${BENCH_PORT:-$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')}
nginx_dir=$data/nginx
rm -rf "$nginx_dir" && mkdir -p "$nginx_dir/temp"
# Started as root, nginx runs its workers as the user its configuration names (nobody when it
# names none), and they must read the data, which may lie below a home folder that only its
# owner can enter: they run as this user.
user_line=""
[ "$(id -u)" != 0 ] || user_line="user $(id -un) $(id -gn);"
cat >"$nginx_dir/nginx.conf" <<CONF
$user_line
daemon off;
worker_processes 4;
pid $nginx_dir/nginx.pid;
error_log $nginx_dir/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $nginx_dir/temp;
  default_type application/octet-stream;
  server { listen 127.0.0.1:$port; root $served; }
}
CONF
nginx -e "$nginx_dir/error.log" -p "$nginx_dir" -c "$nginx_dir/nginx.conf" &
nginx_pid=$!
cleanup() { kill "$nginx_pid" 2>/dev/null || true; }
trap cleanup EXIT
for _ in $(seq 1 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

# Published for this port (the object base address is in the signed manifest).
key=$data/publisher-key.pem
[ -f "$key" ] || /usr/bin/python3 "$repo/tools/publish/publish.py" keygen --private-key "$key" >/dev/null
public=$(/usr/bin/python3 "$repo/tools/publish/publish.py" public-key --private-key "$key" | head -n 1)
if [ "$(cat "$data/served.stamp" 2>/dev/null)" != "$stamp-$port" ] || [ ! -f "$served/manifest.json" ]; then
  rm -rf "$served" && mkdir -p "$served"
  echo "bench: publishing"
  /usr/bin/python3 "$repo/tools/publish/publish.py" build --content "$content" --out "$served" --private-key "$key" \
    --object-base-url "http://127.0.0.1:$port/objects" --build bench --complete >/dev/null
  echo "$stamp-$port" >"$data/served.stamp"
fi
url="http://127.0.0.1:$port/manifest.json"
cat "$served/manifest.json" >/dev/null
find "$served/objects" -type f -exec cat {} + >/dev/null   # warm the server's cache

# The program's stage times go to stages.txt, the rest is its answer.
run_bench() {
  local out
  out=$(WINEDEBUG=-all "$build/wine-run" "$exe" "$@" 2>&1 | tr -d '\r')
  { echo "== $1"; echo "$out" | grep '^stage ' || true; } >>"$data/stages.txt"
  echo "$out" | grep -v '^stage ' || true
}
field() { echo "$1" | sed -n "s/^$2=\([0-9.]*\)$/\1/p" | head -n 1; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# 1. Fresh install against curl with 4 parallel transfers of the same objects.
if [ -n "${BENCH_KEEP_INSTALL:-}" ] && [ -d "$install/data" ]; then
  fresh=0   # BENCH_KEEP_INSTALL: the installation of an earlier run is used as it is
else
  rm -rf "$install" && mkdir -p "$install"
  out=$(run_bench fresh "Z:$install" "$url" "$public")
  fresh=$(field "$out" seconds)
  [ -n "$fresh" ] && [ "$fresh" != "-1.000000" ] || { echo "bench: fresh install failed: $out"; exit 1; }
fi
curl_time=0
if [ "$fresh" != 0 ]; then
curl_dir=$data/curl
rm -rf "$curl_dir" && mkdir -p "$curl_dir"
(cd "$served/objects" && find . -type f | sed 's|^\./||') | awk -v base="http://127.0.0.1:$port/objects/" \
  -v dir="$curl_dir" '{ n++; printf "url = \"%s%s\"\noutput = \"%s/o%d\"\n", base, $0, dir, n }' >"$data/curl.cfg"
t0=$(date +%s.%N)
curl --silent --no-progress-meter --show-error --fail --parallel --parallel-max 4 --config "$data/curl.cfg"
t1=$(date +%s.%N)
curl_time=$(elapsed "$t0" "$t1")
rm -rf "$curl_dir"
# The bare WinHTTP ceiling under Wine: the same objects four at a time into one folder, as
# curl writes them, with nothing around the platform's calls (bench/download.cpp).
out=$(WINEDEBUG=-all "$build/wine-run" "$build/bench/bench_download.exe" "$served/manifest.json" "$data/ceiling" 1 4 \
  ceiling 2>&1 | tr -d '\r')
ceiling_time=$(echo "$out" | sed -n 's/.*ceiling_seconds=\([0-9.]*\).*/\1/p' | head -n 1)
[ -n "$ceiling_time" ] || { echo "bench: the WinHTTP ceiling gave no time: $out"; exit 1; }
fi

# 2. and 3., BENCH_RUNS times: a no-op run against listing (best of 3 each, warm caches),
# a repair run against b3sum over the installed files (warm caches).
(cd "$install" && find . -path ./engine -prune -o -path ./cache -prune -o -type f -print) >"$data/files.txt"
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.6f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
: >"$data/runs.txt"
for run in $(seq 1 "$runs"); do
  out=$(run_bench noop "Z:$install" "$url" "$public" 3)
  noop=$(field "$out" seconds)
  noop_cached=$(field "$out" cached)
  liststat=$(field "$out" liststat)
  files=$(field "$out" files)
  [ -n "$noop" ] || { echo "bench: no-op run failed: $out"; exit 1; }

  (cd "$install" && xargs -d '\n' cat <"$data/files.txt" >/dev/null)
  out=$(run_bench repair "Z:$install" "$url" "$public")
  repair=$(field "$out" seconds)
  [ -n "$repair" ] && [ "$repair" != "-1.000000" ] || { echo "bench: repair run failed: $out"; exit 1; }
  t0=$(date +%s.%N)
  (cd "$install" && xargs -d '\n' b3sum --no-names <"$data/files.txt" >/dev/null)
  t1=$(date +%s.%N)
  b3_time=$(elapsed "$t0" "$t1")
  t0=$(date +%s.%N)
  (cd "$install" && xargs -d '\n' b3sum --no-names --no-mmap --num-threads 1 <"$data/files.txt" >/dev/null)
  t1=$(date +%s.%N)
  b3_one=$(elapsed "$t0" "$t1")
  echo "$noop $liststat $noop_cached $repair $b3_time $b3_one" >>"$data/runs.txt"
done
col() { awk -v c="$1" '{ print $c }' "$data/runs.txt" | median; }
ratios() { awk -v a="$1" -v b="$2" '{ printf "%s%.3f", (NR > 1 ? " " : ""), $a / $b } END { print "" }' "$data/runs.txt"; }
ratio_median() { awk -v a="$1" -v b="$2" '{ printf "%.6f\n", $a / $b }' "$data/runs.txt" | median; }
noop=$(col 1); liststat=$(col 2); noop_cached=$(col 3); repair=$(col 4); b3_time=$(col 5); b3_one=$(col 6)

total_mib=$(du -sm --apparent-size "$content" | cut -f1)
echo "release: $small small files and $large x $large_mib MiB ($total_mib MiB, $files files installed)"
if [ "$fresh" != 0 ]; then
  echo "  fresh install, launcher (Wine):         ${fresh} s"
  echo "  curl, 4 parallel transfers:             ${curl_time} s"
  echo "  speed launcher / curl:                  $(ratio "$curl_time" "$fresh")"
  echo "  bare WinHTTP ceiling (Wine, 4 threads): ${ceiling_time} s"
  echo "  speed launcher / WinHTTP ceiling:       $(ratio "$ceiling_time" "$fresh")"
  echo "  speed WinHTTP ceiling / curl:           $(ratio "$curl_time" "$ceiling_time")"
fi
echo "  medians of $runs runs (each run's ratios in brackets):"
echo "  no-op run, launcher (Wine):            ${noop} s"
echo "  listing the tree only (Wine):          ${liststat} s"
echo "  ratio no-op run / listing:             $(ratio_median 1 2) [$(ratios 1 2)]"
echo "  no-op run, manifest from its cache:    ${noop_cached} s"
echo "  ratio cached no-op run / listing:      $(ratio_median 3 2) [$(ratios 3 2)]"
echo "  repair run, launcher (Wine):           ${repair} s"
echo "  b3sum (default, $(nproc) threads):          ${b3_time} s"
echo "  b3sum (1 thread, no mmap):             ${b3_one} s"
echo "  speed repair / b3sum default:          $(ratio_median 5 4) [$(ratios 5 4)]"
echo "  speed repair / b3sum 1 thread:         $(ratio_median 6 4) [$(ratios 6 4)]"
