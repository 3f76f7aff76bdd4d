# Shared by scripts/run.sh and scripts/test.sh; sourced, not run.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${LAUNCHER_BUILD_DIR:-$repo/build}

# One UTF-8 locale for everything the scripts start (the build, Wine, nginx, Python): Wine
# maps Windows file names to the host's through it, and the POSIX locale of a fresh login
# has no room for the non-ASCII names the tests use. C.UTF-8 comes with glibc itself.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset LANGUAGE

# ensure_deps: scripts/deps.sh once per script run (it prints what it has).
ensure_deps() {
  [ -z "${deps_ready:-}" ] || return 0
  bash "$repo/scripts/deps.sh"
  deps_ready=1
}

# build_tree [target...]: dependencies, configure and build (all targets when none given).
build_tree() {
  ensure_deps
  mkdir -p "$build"
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
    -DLAUNCHER_DEPS_DIR="${LAUNCHER_DEPS_DIR:-$repo/.deps}" "${LAUNCHER_CMAKE_ARGS[@]}" >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; echo "configuring failed" >&2; return 1; }
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  cmake --build "$build" -j "$(nproc)" "${targets[@]}" >"$build/build.log" 2>&1 ||
    { grep -E 'error|FAILED' -A5 "$build/build.log" | head -n 60; echo "the build failed (log: $build/build.log)" >&2; return 1; }
}

# start_xvfb <folder> [Xvfb option...]: a virtual display of our own; sets DISPLAY and xvfb_pid.
start_xvfb() {
  local dir=$1
  shift
  rm -f "$dir/xvfb.display"
  Xvfb -displayfd 9 -screen 0 1600x900x24 -nolisten tcp "$@" 9>"$dir/xvfb.display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 1 100); do [ -s "$dir/xvfb.display" ] && break; sleep 0.1; done
  [ -s "$dir/xvfb.display" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n 1 "$dir/xvfb.display")"
}

# start_nginx <folder> <port> <root>: nginx serving <root> on 127.0.0.1:<port>, with its
# configuration, logs (error.log, access.log) and pid in <folder>; sets nginx_pid. Started as
# root, nginx runs its workers as the user its configuration names (nobody when it names
# none), and they must read files that may lie below a home folder that only its owner can
# enter: they run as this user.
start_nginx() {
  local dir=$1 port=$2 root=$3 user_line=""
  [ "$(id -u)" != 0 ] || user_line="user $(id -un) $(id -gn);"
  mkdir -p "$dir/temp"
  cat >"$dir/nginx.conf" <<CONF
$user_line
daemon off;
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 256; }
http {
  access_log $dir/access.log;
  client_body_temp_path $dir/temp;
  default_type application/octet-stream;
  server { listen 127.0.0.1:$port; root $root; }
}
CONF
  nginx -e "$dir/error.log" -p "$dir" -c "$dir/nginx.conf" &
  nginx_pid=$!
}

# up_to_date <manifest> <folder>: whether every file of the manifest is installed in the
# folder with its digest.
up_to_date() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import json, subprocess, sys
manifest, root = json.load(open(sys.argv[1])), sys.argv[2]
for asset in manifest["assets"]:
    done = subprocess.run(["b3sum", "--no-names", root + "/" + asset["path"]], capture_output=True, text=True)
    if done.returncode != 0 or done.stdout.strip() != asset["blake3"].lower():
        sys.exit(1)
PY
}

# start_login_listener <port>: the login server's stand-in on 127.0.0.1:<port>; it accepts
# connections, which is all the launcher asks of it. Sets login_pid.
start_login_listener() {
  /usr/bin/python3 -c '
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(64)
while True:
    s.accept()[0].close()
' "$1" &
  login_pid=$!
}

LAUNCHER_CMAKE_ARGS=(${LAUNCHER_CMAKE_ARGS[@]+"${LAUNCHER_CMAKE_ARGS[@]}"})
