#!/usr/bin/env bash
# The apply stage on its own (no server): the launcher's Installer, as journal recovery
# runs it (copy: objects copied and checked) and as an update run's apply runs it (take:
# verified objects moved into place), against the floor of writing each byte once plus one
# flush per file, on the tree of bench/update.sh. All under Wine, warm caches, best of
# BENCH_ROUNDS rounds. The objects are made on the host, and restored as hard links
# before each run that takes them.
#
#   bench/apply.sh [build folder]      (default: <repo>/build, built by scripts/test.sh)
#   BENCH_SMALL=20000 BENCH_LARGE=3 BENCH_LARGE_MIB=1024 BENCH_ROUNDS=3 BENCH_DATA=<folder>
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
small=${BENCH_SMALL:-20000}
large=${BENCH_LARGE:-3}
large_mib=${BENCH_LARGE_MIB:-1024}
rounds=${BENCH_ROUNDS:-3}
exe=$build/bench/bench_apply.exe
[ -x "$build/wine-run" ] && [ -f "$exe" ] || { echo "bench: build first (scripts/test.sh)"; exit 1; }
data=${BENCH_DATA:-$build/bench-data/apply}
mkdir -p "$data"

# The objects, named as the launcher names plain objects, and the list the program reads.
stamp="$small-$large-$large_mib"
if [ "$(cat "$data/objects.stamp" 2>/dev/null)" != "$stamp" ]; then
  echo "bench: making $small small objects and $large x $large_mib MiB"
  rm -rf "$data/pristine" && mkdir -p "$data/pristine"
  /usr/bin/python3 - "$data/pristine" "$small" "$large" "$large_mib" "$data/list.txt" <<'PY'
import os, random, subprocess, sys
folder, small, large, mib, listing = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
rng = random.Random(11)
files = []
for i in range(small):
    files.append(("data/set%02d/group%02d/item%05d.bin" % (i % 50, (i // 50) % 20, i), rng.randbytes(rng.randint(512, 8192))))
names = []
for n, (path, content) in enumerate(files):
    name = os.path.join(folder, "new%d" % n)
    with open(name, "wb") as f:
        f.write(content)
    names.append((path, name, len(content)))
for i in range(large):
    name = os.path.join(folder, "large%d" % i)
    with open(name, "wb") as f:
        for _ in range(mib):
            f.write(os.urandom(1 << 20))
    names.append(("assets/base/large%d.pak" % (i + 1), name, mib << 20))
digests = []
for start in range(0, len(names), 512):
    out = subprocess.run(["b3sum", "--no-names"] + [n for _, n, _ in names[start:start + 512]],
                         capture_output=True, check=True).stdout.decode().split()
    digests.extend(out)
with open(listing, "w") as out:
    for (path, name, size), digest in zip(names, digests):
        os.rename(name, os.path.join(folder, digest + ".bin" if path.endswith(".bin") else digest + ".pak"))
        out.write("%s %d %s\n" % (digest, size, path))
PY
  echo "$stamp" >"$data/objects.stamp"
fi
restore() { rm -rf "$data/objects" && cp -al "$data/pristine" "$data/objects"; }
restore
find "$data/pristine" -type f -exec cat {} + >/dev/null   # warm the cache

run() {  # run <mode>: seconds of one run, or the fields of the floor
  WINEDEBUG=-all "$build/wine-run" "$exe" "$1" "Z:$data" "Z:$data/list.txt" | tr -d '\r'
}
field() { echo "$1" | sed -n "s/^$2=\([0-9.]*\)$/\1/p" | head -n 1; }
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
floor="" write="" flush="" rename="" copy="" take=""
for _ in $(seq 1 "$rounds"); do
  out=$(run floor)
  floor_out=$out
  floor=$(min "$floor" "$(field "$out" floor)")
  write=$(min "$write" "$(field "$out" floor_write)")
  flush=$(min "$flush" "$(field "$out" floor_flush)")
  rename=$(min "$rename" "$(field "$out" floor_rename)")
  out=$(run copy)
  copy_out=$out
  copy=$(min "$copy" "$(field "$out" seconds)")
  restore
  out=$(run take)
  take=$(min "$take" "$(field "$out" seconds)")
  restore
  echo "  round: floor $(field "$floor_out" floor) s, copy $(field "$copy_out" seconds) s, take $(field "$out" seconds) s"
done
[ -n "$floor" ] && [ -n "$copy" ] && [ -n "$take" ] || { echo "bench: bench_apply failed"; exit 1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
echo "apply of $((small + large)) files ($small small, $large x $large_mib MiB), best of $rounds rounds"
echo "  floor: each byte written once, each file flushed, 4 threads: $floor s"
echo "    where the time goes, one thread: write $write s, flush $flush s, rename $rename s"
echo "  apply, objects copied and checked (recovery): $copy s, ratio to floor $(ratio "$copy" "$floor")"
echo "  apply, verified objects moved (update run):   $take s, ratio to floor $(ratio "$take" "$floor")"
rm -rf "$data/objects" "$data/floor" "$data/copy" "$data/take"
