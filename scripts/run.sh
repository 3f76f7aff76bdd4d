#!/usr/bin/env bash
# Shows the whole launcher: a sample game published on 127.0.0.1 and a fresh sample
# installation that the launcher brings up to date, with news and the login server's state.
#
# It builds the launcher with loopback build-time values (the manifest and news addresses on
# this machine, the login server's host 127.0.0.1, and the public key of a sample publisher
# key pair, made on first use and kept in the build folder), publishes a small sample game
# with the publisher's tool (a tiny Game.exe of the project's own that records whether it
# was handed a well-formed launch token, a few packs, one of them an LZ4 object), serves it
# and a sample news feed (tools/samplegame/news.json) with nginx on 127.0.0.1, starts a small
# listener on the login server's port 127.0.0.1:15100, and starts the launcher under Wine
# from a fresh installation folder holding nothing but the launcher. The launcher shows its
# progress while it installs the game, the news list and the login server as online.
#
# On a virtual display (when DISPLAY is not set) the script then clicks Play, checks that
# the sample game was started with a well-formed token (its game_runs.txt) and that the
# launcher ended, and prints where its screenshots are (build/demo/shots). On your own
# display it takes the screenshots and leaves everything to you: the launcher stays
# clickable until you close it (Play starts the sample game and closes the launcher).
# When the run fails (an error line in the launcher's log, the launcher ending too early,
# no token, or more than 120 s for the update), it stops at once, shows the launcher's and
# nginx's logs and exits with status 1.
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
login_port=15100
LAUNCHER_CMAKE_ARGS+=("-DLAUNCHER_MANIFEST_URL=$url" "-DLAUNCHER_MANIFEST_PUBLIC_KEY=$public"
  "-DLAUNCHER_NEWS_URL=http://127.0.0.1:$port/news.json"
  "-DLAUNCHER_LOGIN_HOST=127.0.0.1" "-DLAUNCHER_LOGIN_HOST_FALLBACK=127.0.0.1")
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
cp "$repo/tools/samplegame/news.json" "$demo/server/news.json"
echo "run: published the sample game ($(find "$demo/content" -type f | wc -l) files) and its news to $demo/server"

# nginx serves it on the loopback port, beside the login server's stand-in.
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "run: port $port is taken; choose another with LAUNCHER_DEMO_PORT" >&2
  exit 1
fi
if (exec 3<>"/dev/tcp/127.0.0.1/$login_port") 2>/dev/null; then
  echo "run: the login server's port 127.0.0.1:$login_port is taken (is another run or a test going on?)" >&2
  exit 1
fi
start_nginx "$demo/nginx" "$port" "$demo/server"
start_login_listener "$login_port"
launcher=""
virtual=""
cleanup() {
  if [ -n "$launcher" ] && kill -0 "$launcher" 2>/dev/null; then
    # Alt+F4 on the window: the launcher's own orderly shutdown.
    xdotool search --name "Game Launcher" key --window %1 alt+F4 >/dev/null 2>&1 || true
    for _ in $(seq 1 20); do kill -0 "$launcher" 2>/dev/null || break; sleep 0.5; done
    kill "$launcher" 2>/dev/null || true
  fi
  kill "$nginx_pid" "$login_pid" 2>/dev/null || true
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
echo "run: serving $url and the news feed"
for _ in $(seq 1 100); do (exec 3<>"/dev/tcp/127.0.0.1/$login_port") 2>/dev/null && break; sleep 0.1; done
(exec 3<>"/dev/tcp/127.0.0.1/$login_port") 2>/dev/null || show_failure "the login listener did not start on 127.0.0.1:$login_port"
echo "run: the login server's stand-in listens on 127.0.0.1:$login_port"

# A fresh sample installation: the launcher works on the folder that holds it.
cp "$build/launcher.exe" "$demo/Game/"

if [ -z "${DISPLAY:-}" ]; then
  # A white root window: the launcher's window stands out wherever it draws nothing.
  start_xvfb "$demo" -wr
  virtual=$xvfb_pid
fi


# A failed update run shows as an error line in the launcher's log (the few failures that
# log none, such as a running game, end at the time limit instead).
run_failed() { grep -q '^\[[0-9:]*\] ERROR ' "$log" 2>/dev/null; }

# shot <name>: a screenshot into the shots folder. The virtual display shows nothing else;
# of yours, only the launcher's window is taken.
shots=$demo/shots
mkdir -p "$shots"
shot() {
  local of=root
  [ -n "$virtual" ] || of=$(xdotool search --onlyvisible --name '^Game Launcher$' 2>/dev/null | tail -n 1 || true)
  [ -n "$of" ] && import -window "$of" "$shots/$1.png" 2>/dev/null
}

echo "run: starting $demo/Game/launcher.exe on display $DISPLAY"
(cd "$demo/Game" && "$build/wine-run" launcher.exe "$@") &
launcher=$!
result=""
progress_shot=""
for _ in $(seq 1 240); do
  if up_to_date "$demo/server/manifest.json" "$demo/Game"; then
    result=ok
    break
  fi
  run_failed && show_failure "the launcher's update run failed"
  kill -0 "$launcher" 2>/dev/null || show_failure "the launcher ended before the installation was up to date"
  # The first look at the window while the update runs.
  if [ -z "$progress_shot" ] && xdotool search --onlyvisible --name '^Game Launcher$' >/dev/null 2>&1; then
    shot 1-updating && progress_shot=1
  fi
  sleep 0.5
done
[ -n "$result" ] || show_failure "the installation did not come up to date within 120 s"
echo "run: the sample installation is up to date: every file matches the signed manifest"
echo "run: installed files:"
(cd "$demo/Game" && find . -path ./engine -prune -o -type f -print | sort | sed 's|^\./|  |')
for _ in $(seq 1 60); do grep -q 'login server .* is online' "$log" 2>/dev/null && break; sleep 0.5; done
grep -q 'login server .* is online' "$log" 2>/dev/null || show_failure "the launcher did not see the login server online"
echo "run: the launcher sees the login server online"
sleep 2
shot 2-up-to-date || true

if [ -z "$virtual" ]; then
  echo "run: screenshots are in $shots; the launcher is yours now: it runs until you close it"
  wait "$launcher" || true
  launcher=""
  echo "run: the launcher's log is $log:"
  cat "$log" 2>/dev/null || true
  exit 0
fi

# Play, as a player clicks it: the button sits 124 px from the window's right edge and
# 52 px from its bottom. A click before the run has quite ended does nothing; so it is
# clicked until the game has started.
window=$(xdotool search --onlyvisible --name '^Game Launcher$' | tail -n 1)
read -r width height < <(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
# click <x> <y>: as a player clicks, at a point of the launcher's window.
click() { xdotool mousemove --window "$window" "$1" "$2" sleep 0.05 mousedown 1 sleep 0.1 mouseup 1 2>/dev/null || true; }
# First the notice of the first start ("Tamam", below right in the notice centred in the
# window, 470 x 190), then Play: while the notice is up, the screen below it takes no
# clicks. Once the notice has gone, its place holds nothing that a click changes.
notice_ok() { click $(((width + 470) / 2 - 84)) $(((height + 190) / 2 - 36)); }
notice_ok
sleep 1
shot 3-ready || true
runs=$demo/Game/game_runs.txt
for _ in $(seq 1 20); do
  [ -s "$runs" ] && break
  kill -0 "$launcher" 2>/dev/null || break
  notice_ok
  click $((width - 124)) $((height - 52))
  sleep 1.5
done
[ -s "$runs" ] || show_failure "Play did not start the sample game"
# The line is complete once it ends with its line break.
for _ in $(seq 1 40); do [ -z "$(tail -c 1 "$runs" | tr -d '\r')" ] && break; sleep 0.25; done
tr -d '\r' <"$runs" | grep -qx 'token: well-formed' || show_failure "the sample game was not given a well-formed token: $(cat "$runs")"
echo "run: Play started the sample game with a well-formed launch token (game_runs.txt: $(tr -d '\r' <"$runs"))"
for _ in $(seq 1 60); do kill -0 "$launcher" 2>/dev/null || break; sleep 0.5; done
kill -0 "$launcher" 2>/dev/null && show_failure "the launcher did not end after starting the game"
status=0
wait "$launcher" || status=$?
launcher=""
[ "$status" = 0 ] || show_failure "the launcher ended with status $status"
echo "run: the launcher ended after starting the game"
echo "run: screenshots are in $shots: $(cd "$shots" && ls | tr '\n' ' ')"
echo "run: the launcher's log is $log:"
cat "$log" 2>/dev/null || true
