#!/usr/bin/env bash
# Support-bundle job: the launcher's BuildSupportBundle (under Wine) on a generated
# installation, against Python's zipfile deflating the same files at the same level, warm
# file caches, best of several rounds each. Also times the system report alone (its
# content walk covers every file of the installation).
#
#   bench/support.sh [build folder]    (default: <repo>/build, built by scripts/test.sh)
#   BENCH_LOG_MIB=2 BENCH_PACKS=2000   size of each of the 20 client logs, files in assets
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
log_mib=${BENCH_LOG_MIB:-2}
packs=${BENCH_PACKS:-2000}
rounds=3
exe=$build/bench/bench_support.exe
[ -x "$build/wine-run" ] && [ -f "$exe" ] || { echo "bench: build first (scripts/test.sh)"; exit 1; }

data=$build/bench-data/support
root=$data/Game
rm -rf "$data/out" "$data/python.zip"
mkdir -p "$root/engine/launcher" "$root/engine/crash" "$root/assets/base" "$data/out"
# Client logs: text lines, as compressible as real logs are.
for i in $(seq 1 20); do
  f=$root/engine/client_$i.log
  [ -f "$f" ] && [ "$(stat -c %s "$f")" -ge $((log_mib * 1048576)) ] && continue
  python3 - "$f" "$log_mib" <<'PY'
import random, sys
path, mib = sys.argv[1], int(sys.argv[2])
random.seed(path)
words = ["render", "frame", "asset", "load", "net", "packet", "ms", "ok", "warn", "texture", "shader", "zone"]
with open(path, "w") as f:
    size = 0
    while size < mib * 1048576:
        line = "%08d %s\n" % (size, " ".join(random.choice(words) for _ in range(12)))
        f.write(line)
        size += len(line)
PY
done
for i in $(seq 1 4); do head -c 262144 "$root/engine/client_1.log" >"$root/engine/launcher/launcher$i.log"; done
for i in $(seq 1 10); do head -c 4096 /dev/urandom >"$root/engine/crash/breadcrumbs_$i.bin"; done
echo '{"graphics": {"api": "dx12"}, "login": {"accounts": []}}' >"$root/settings.json"
if [ "$(find "$root/assets/base" -name '*.pak' | wc -l)" -ne "$packs" ]; then
  rm -f "$root/assets/base"/*.pak
  for i in $(seq 1 "$packs"); do printf 'pack %d' "$i" >"$root/assets/base/p$i.pak"; done
fi
cat "$root"/engine/*.log >/dev/null   # warm the cache

out=$(WINEDEBUG=-all "$build/wine-run" "$exe" $rounds "$root" "$data/out" 2>/dev/null | tr -d '\r')
bundle=$(echo "$out" | sed -n 's/.*bundle_seconds=\([0-9.]*\).*/\1/p')
report=$(echo "$out" | sed -n 's/.*report_seconds=\([0-9.]*\).*/\1/p')
bytes=$(echo "$out" | sed -n 's/.*archive_bytes=\([0-9]*\).*/\1/p')
[ -n "$bundle" ] || { echo "bench: bench_support gave no time: $out"; exit 1; }

python=$(python3 - "$root" "$data/python.zip" $rounds <<'PY'
import glob, os, sys, time, zipfile
root, target, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
files = sorted(glob.glob(root + "/engine/*.log")) + sorted(glob.glob(root + "/engine/launcher/*.log")) + \
        sorted(glob.glob(root + "/engine/crash/*.bin")) + [root + "/settings.json"]
best = 1e300
for _ in range(rounds):
    start = time.monotonic()
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for f in files:
            with open(f, "rb") as src:
                z.writestr(os.path.relpath(f, root), src.read())
    best = min(best, time.monotonic() - start)
print("%.6f %d" % (best, os.path.getsize(target)))
PY
)
py_time=${python% *}
py_bytes=${python#* }
input=$(du -cb "$root"/engine/*.log "$root"/engine/launcher/*.log "$root"/engine/crash/*.bin | tail -n 1 | cut -f1)
echo "bundle of $((input / 1048576)) MiB of logs and breadcrumbs, $packs files in assets/base, best of $rounds rounds"
echo "  launcher BuildSupportBundle (Wine): $(awk -v t="$bundle" 'BEGIN { printf "%.3f", t }') s, archive $bytes bytes"
echo "  launcher BuildSystemReport alone:   $(awk -v t="$report" 'BEGIN { printf "%.3f", t }') s"
echo "  Python zipfile, same files, level 6: $(awk -v t="$py_time" 'BEGIN { printf "%.3f", t }') s, archive $py_bytes bytes"
echo "  ratio launcher / Python:            $(awk -v a="$bundle" -v b="$py_time" 'BEGIN { printf "%.3f", a / b }')"
