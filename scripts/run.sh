#!/usr/bin/env bash
# Shows the launcher's main job: a sample game published on 127.0.0.1 and a fresh sample
# installation that the launcher brings up to date.
#
# It builds the launcher with loopback build-time values (the manifest address on this
# machine and the public key of a sample publisher key pair, made on first use and kept in
# the build folder), publishes a small sample game with the publisher's tool (a tiny
# Game.exe of the project's own that records its command line, a few packs, one of them an
# LZ4 object), serves it with nginx on 127.0.0.1 and starts the launcher under Wine from a
# fresh installation folder holding nothing but the launcher. On your display when there is
# one (DISPLAY set), else on a virtual one. It reports when the installation matches the
# manifest, writes a screenshot to build/demo/screenshot.png, and prints the launcher's log.
# On a virtual display the launcher is then closed; on yours it runs until you close it.
# When the launcher's run fails (an error line in its log, or the launcher ends first) or
# does not finish within 120 s, it stops at once, shows the launcher's and nginx's logs and
# exits with status 1.
#
#   LAUNCHER_DEMO_PORT=18480     the loopback port of the sample server
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
demo=$build/demo
port=${LAUNCHER_DEMO_PORT:-18480}
publish=("/usr/bin/python3" "$repo/tools/publish/publish.py")
unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY

ensure_deps

# The sample publisher's key pair: made once, kept in the build folder (never committed).
mkdir -p "$build/demo-publisher"
key=$build/demo-publisher/publisher-key.pem
[ -f "$key" ] || "${publish[@]}" keygen --private-key "$key" >/dev/null
public=$("${publish[@]}" public-key --private-key "$key" | head -n 1)

url="http://127.0.0.1:$port/manifest.json"
LAUNCHER_CMAKE_ARGS+=("-DLAUNCHER_MANIFEST_URL=$url" "-DLAUNCHER_MANIFEST_PUBLIC_KEY=$public")
build_tree launcher sample_game

# The sample release: what the publisher ships.
rm -rf "$demo" && mkdir -p "$demo/content/assets/base" "$demo/content/data/config" "$demo/server" "$demo/Game"
cp "$build/sample/Game.exe" "$demo/content/Game.exe"
/usr/bin/python3 - "$demo/content" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(2026)
with open(os.path.join(root, "assets/base/world.pak"), "wb") as f:   # compressible: shipped as LZ4
    f.write(b"".join(b"world tile %06d: grass, stone, water\n" % i for i in range(60000)))
with open(os.path.join(root, "assets/base/sound.pak"), "wb") as f:
    f.write(rng.randbytes(1500000))
with open(os.path.join(root, "assets/base/ui.pak"), "wb") as f:
    f.write(rng.randbytes(300000))
with open(os.path.join(root, "data/config/game.ini"), "w") as f:
    f.write("[game]\nname=Sample game\nversion=1.0\n")
PY
"${publish[@]}" build --content "$demo/content" --out "$demo/server" --private-key "$key" \
  --object-base-url "http://127.0.0.1:$port/objects" --build "sample 1.0" --executable Game.exe \
  --complete --lz4 assets/base/world.pak >/dev/null
echo "run: published the sample game ($(find "$demo/content" -type f | wc -l) files) to $demo/server"

# nginx serves it on the loopback port. Started as root, nginx runs its workers as the user
# its configuration names (nobody when it names none), and they must read the clone, which
# may lie below a home folder that only its owner can enter: they run as this user.
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "run: port $port is taken; choose another with LAUNCHER_DEMO_PORT" >&2
  exit 1
fi
user_line=""
[ "$(id -u)" != 0 ] || user_line="user $(id -un) $(id -gn);"
mkdir -p "$demo/nginx/temp"
cat >"$demo/nginx/nginx.conf" <<CONF
$user_line
daemon off;
worker_processes 1;
pid $demo/nginx/nginx.pid;
error_log $demo/nginx/error.log;
events { worker_connections 256; }
http {
  access_log $demo/nginx/access.log;
  client_body_temp_path $demo/nginx/temp;
  default_type application/octet-stream;
  server { listen 127.0.0.1:$port; root $demo/server; }
}
CONF
nginx -e "$demo/nginx/error.log" -p "$demo/nginx" -c "$demo/nginx/nginx.conf" &
nginx_pid=$!
launcher=""
virtual=""
cleanup() {
  if [ -n "$launcher" ] && kill -0 "$launcher" 2>/dev/null; then
    # Alt+F4 on the window: the launcher's own orderly shutdown.
    xdotool search --name "Game Launcher" key --window %1 alt+F4 >/dev/null 2>&1 || true
    for _ in $(seq 1 20); do kill -0 "$launcher" 2>/dev/null || break; sleep 0.5; done
    kill "$launcher" 2>/dev/null || true
  fi
  kill "$nginx_pid" 2>/dev/null || true
  [ -n "$virtual" ] || return 0
  WINEPREFIX="$build/wineprefix" wineserver -k 2>/dev/null || true
  kill "$virtual" 2>/dev/null || true
}
trap cleanup EXIT

# show_failure <text>: what went wrong, with the logs that tell why; exits with status 1.
show_failure() {
  echo "run: $1" >&2
  echo "run: the launcher's log ($log):" >&2
  if [ -s "$log" ]; then sed 's/^/  /' "$log" >&2; else echo "  (empty or missing)" >&2; fi
  echo "run: nginx's error log ($demo/nginx/error.log):" >&2
  if [ -s "$demo/nginx/error.log" ]; then tail -n 20 "$demo/nginx/error.log" | sed 's/^/  /' >&2; else echo "  (empty)" >&2; fi
  exit 1
}

log=$demo/Game/engine/launcher/launcher.log
for _ in $(seq 1 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
(exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || show_failure "nginx did not start serving on 127.0.0.1:$port"
echo "run: serving $url"

# A fresh sample installation: the launcher works on the folder that holds it.
cp "$build/launcher.exe" "$demo/Game/"

if [ -z "${DISPLAY:-}" ]; then
  # A white root window: the launcher's window stands out wherever it draws nothing.
  start_xvfb "$demo" -wr
  virtual=$xvfb_pid
fi

# Whether every file of the manifest is installed with its digest.
up_to_date() {
  /usr/bin/python3 - "$demo/server/manifest.json" "$demo/Game" <<'PY'
import json, subprocess, sys
manifest, root = json.load(open(sys.argv[1])), sys.argv[2]
for asset in manifest["assets"]:
    done = subprocess.run(["b3sum", "--no-names", root + "/" + asset["path"]], capture_output=True, text=True)
    if done.returncode != 0 or done.stdout.strip() != asset["blake3"].lower():
        sys.exit(1)
PY
}

# A failed update run shows as an error line in the launcher's log (the few failures that
# log none, such as a running game, end at the time limit instead).
run_failed() { grep -q '^\[[0-9:]*\] ERROR ' "$log" 2>/dev/null; }

echo "run: starting $demo/Game/launcher.exe on display $DISPLAY"
(cd "$demo/Game" && "$build/wine-run" launcher.exe "$@") &
launcher=$!
result=""
for _ in $(seq 1 240); do
  if up_to_date; then
    result=ok
    break
  fi
  run_failed && show_failure "the launcher's update run failed"
  kill -0 "$launcher" 2>/dev/null || show_failure "the launcher ended before the installation was up to date"
  sleep 0.5
done
[ -n "$result" ] || show_failure "the installation did not come up to date within 120 s"
echo "run: the sample installation is up to date: every file matches the signed manifest"
echo "run: installed files:"
(cd "$demo/Game" && find . -path ./engine -prune -o -type f -print | sort | sed 's|^\./|  |')
sleep 2
# The virtual display shows nothing else; of yours, only the launcher's window is taken.
shot_of=root
[ -n "$virtual" ] || shot_of=$(xdotool search --onlyvisible --name "Game Launcher" 2>/dev/null | tail -n 1 || true)
if [ -n "$shot_of" ] && import -window "$shot_of" "$demo/screenshot.png"; then
  echo "run: screenshot written to $demo/screenshot.png"
fi
if [ -n "$virtual" ]; then
  xdotool search --name "Game Launcher" key --window %1 alt+F4 >/dev/null 2>&1 || kill "$launcher" 2>/dev/null || true
fi
wait "$launcher" || true
launcher=""
echo "run: the launcher's log is $log:"
cat "$log" 2>/dev/null || true
