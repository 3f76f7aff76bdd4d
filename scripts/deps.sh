#!/usr/bin/env bash
# Installs and builds everything the launcher's build and tests need, for the mingw-w64
# cross toolchain, into a cache that later runs reuse. Safe to run again: finished steps
# are skipped. Prints the versions it built; on failure, one line saying what could not
# be had and from where (the step's full output stays in the cache's log folder).
#
#   scripts/deps.sh            install and build what is missing
#   LAUNCHER_DEPS_DIR=...      cache folder (default: <repo>/.deps)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps=${LAUNCHER_DEPS_DIR:-$repo/.deps}
prefix=$deps/prefix
src=$deps/src
logs=$deps/logs
jobs=$(nproc)
toolchain=$repo/cmake/mingw-w64-x86_64.cmake
mkdir -p "$prefix/include" "$prefix/lib" "$src" "$logs"

fail() { echo "deps: $*" >&2; exit 1; }

# Runs a step quietly; on failure points at its log instead of printing it.
step() {
  local name=$1 what=$2; shift 2
  if ! "$@" >"$logs/$name.log" 2>&1; then
    fail "$what (log: $logs/$name.log)"
  fi
}

# --- Debian packages ---------------------------------------------------------------
packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  cmake ninja-build make pkg-config dpkg-dev xz-utils
  wine wine64 xvfb xauth xdotool x11-utils imagemagick nginx-light
  libfmt-dev nlohmann-json3-dev libstb-dev libz-mingw-w64-dev librust-blake3-dev libgtest-dev
  b3sum openssl python3 python3-lz4 curl
  # Wine decodes H.264 for Media Foundation through GStreamer; Wine only recommends these.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
)
# Only recommended by Wine's library, so not installed without recommendations, but needed:
# Wine's Direct3D 12 (vkd3d, behind the adapters' check) fails an assertion without the
# Vulkan loader.
packages+=(libvulkan1)
as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing Debian packages: ${missing[*]}"
  step apt-update "apt-get update failed against the machine's configured Debian mirror" as_root apt-get update
  step apt-install "could not install ${missing[*]} from the machine's configured Debian mirror" \
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# --- Debian source packages from newer suites ---------------------------------------
# A private apt configuration whose deb-src lines use the mirror this machine already has.
mirror() {
  local uri=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i !~ /security/) { print $i; exit } }' \
      /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^(https?|ftp|file):/) { print $i; exit } }' \
      /etc/apt/sources.list)
  fi
  [ -n "$uri" ] || fail "no Debian mirror found in /etc/apt/sources.list.d/debian.sources or /etc/apt/sources.list"
  echo "${uri%/}"
}

apt_src=$deps/apt
apt_opts=()
setup_source_apt() {
  [ ${#apt_opts[@]} -eq 0 ] || return 0
  local uri
  uri=$(mirror)
  mkdir -p "$apt_src/lists/partial" "$apt_src/cache/archives/partial"
  cat >"$apt_src/sources.list" <<EOF
deb-src $uri bookworm main
deb-src $uri trixie main
deb-src $uri sid main
EOF
  apt_opts=(-o "Dir::Etc::SourceList=$apt_src/sources.list" -o Dir::Etc::SourceParts=/dev/null
            -o "Dir::State::Lists=$apt_src/lists" -o "Dir::Cache=$apt_src/cache"
            -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
  step apt-src-update "could not read the bookworm, trixie and sid source lists from $uri" \
    apt-get "${apt_opts[@]}" update
}

# fetch_source <package> <suite> <version-glob>: unpacks the source into $src/<package>
fetch_source() {
  local pkg=$1 suite=$2 want=$3 dir=$src/$1
  if [ -f "$dir/.unpacked" ]; then return 0; fi
  setup_source_apt
  local ver v
  ver=""
  for v in $(apt-cache "${apt_opts[@]}" showsrc "$pkg" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -V); do
    case "$v" in $want) ver=$v;; esac
  done
  [ -n "$ver" ] || fail "no source package $pkg $want in $suite (or the other suites) on $(mirror)"
  rm -rf "$dir" && mkdir -p "$dir/dl"
  (cd "$dir/dl" && step "fetch-$pkg" "could not download source package $pkg $ver from $(mirror) ($suite)" \
    apt-get "${apt_opts[@]}" source --download-only "$pkg=$ver")
  local dsc
  dsc=$(ls "$dir"/dl/*.dsc | head -n 1)
  step "unpack-$pkg" "could not unpack source package $pkg $ver" dpkg-source --no-check -x "$dsc" "$dir/tree"
  echo "$ver" >"$dir/.version"
  touch "$dir/.unpacked"
}

done_stamp() { [ -f "$deps/stamps/$1" ]; }
mark_done() { mkdir -p "$deps/stamps"; echo "$2" >"$deps/stamps/$1"; }

# --- SDL3 -----------------------------------------------------------------------------
build_sdl3() {
  done_stamp sdl3 && return 0
  fetch_source libsdl3 trixie '3.2.*'
  local b=$src/libsdl3/build
  rm -rf "$b"
  step sdl3-configure "could not configure SDL3 $(cat "$src/libsdl3/.version")" \
    cmake -S "$src/libsdl3/tree" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST_LIBRARY=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF \
      -DSDL_RENDER_D3D=OFF -DSDL_RENDER_D3D11=OFF -DSDL_RENDER_D3D12=OFF -DSDL_GPU=OFF \
      -DSDL_RENDER_GPU=OFF -DSDL_RENDER_VULKAN=OFF -DSDL_VULKAN=OFF
  step sdl3-build "could not build SDL3" cmake --build "$b" -j "$jobs"
  step sdl3-install "could not install SDL3 into $prefix" cmake --install "$b"
  mark_done sdl3 "SDL3 $(cat "$src/libsdl3/.version")"
}

# --- Dear ImGui with its SDL3 platform and SDL-renderer back-ends ---------------------
# Built with the launcher's options (src/screen/ui_config.h; a change rebuilds it), and a
# second time with the item hooks that the tests' UI driver uses (libimgui_te.a; only the
# two sources with hooks differ).
build_imgui() {
  local config=$repo/src/screen/ui_config.h
  local config_id
  config_id=$(sha256sum "$config" | cut -c1-16)
  if done_stamp imgui && grep -q "config $config_id" "$deps/stamps/imgui"; then return 0; fi
  fetch_source imgui sid '1.92.*'
  local t=$src/imgui/tree b=$src/imgui/build
  rm -rf "$b" && mkdir -p "$b" "$prefix/include/imgui"
  local files=(imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp imgui_demo.cpp
               backends/imgui_impl_sdl3.cpp backends/imgui_impl_sdlrenderer3.cpp)
  local hooked=(imgui.cpp imgui_widgets.cpp)
  local flags=(-std=c++20 -O2 -DIMGUI_DISABLE_OBSOLETE_FUNCTIONS '-DIMGUI_USER_CONFIG="screen/ui_config.h"'
               -I"$t" -I"$repo/src" -I"$prefix/include" -I"$prefix/include/SDL3")
  # compile <source> <object suffix> [flags...], in the background
  compile() {
    local f=$1 suffix=$2; shift 2
    [ -f "$t/$f" ] || fail "Dear ImGui source package lacks $f"
    step "imgui-$(basename "$f" .cpp)$suffix" "could not compile Dear ImGui's $f" \
      x86_64-w64-mingw32-g++-posix "${flags[@]}" "$@" -c "$t/$f" -o "$b/$(basename "$f" .cpp)$suffix.o" &
    pids+=($!)
  }
  local f pids=() objs=() te_objs=()
  for f in "${files[@]}"; do compile "$f" ""; done
  for f in "${hooked[@]}"; do compile "$f" _te -DIMGUI_ENABLE_TEST_ENGINE; done
  for f in "${pids[@]}"; do wait "$f" || exit 1; done
  for f in "${files[@]}"; do
    local o=$b/$(basename "$f" .cpp).o
    objs+=("$o")
    if [[ " ${hooked[*]} " == *" $f "* ]]; then te_objs+=("${o%.o}_te.o"); else te_objs+=("$o"); fi
  done
  rm -f "$prefix/lib/libimgui.a" "$prefix/lib/libimgui_te.a"
  step imgui-ar "could not archive Dear ImGui" x86_64-w64-mingw32-ar rcs "$prefix/lib/libimgui.a" "${objs[@]}"
  step imgui-te-ar "could not archive Dear ImGui with item hooks" \
    x86_64-w64-mingw32-ar rcs "$prefix/lib/libimgui_te.a" "${te_objs[@]}"
  cp "$t"/imgui.h "$t"/imgui_internal.h "$t"/imconfig.h "$t"/imstb_*.h "$prefix/include/imgui/"
  cp "$t"/backends/imgui_impl_sdl3.h "$t"/backends/imgui_impl_sdlrenderer3.h "$prefix/include/imgui/"
  mark_done imgui "Dear ImGui $(cat "$src/imgui/.version") (config $config_id)"
}

# --- LZ4 (block format only) ----------------------------------------------------------
build_lz4() {
  done_stamp lz4 && return 0
  fetch_source lz4 bookworm '1.9.*'
  local t=$src/lz4/tree/lib b=$src/lz4/build
  rm -rf "$b" && mkdir -p "$b"
  step lz4-compile "could not compile LZ4" x86_64-w64-mingw32-gcc-posix -O2 -c "$t/lz4.c" -o "$b/lz4.o"
  rm -f "$prefix/lib/liblz4.a"
  step lz4-ar "could not archive LZ4" x86_64-w64-mingw32-ar rcs "$prefix/lib/liblz4.a" "$b/lz4.o"
  cp "$t/lz4.h" "$prefix/include/"
  mark_done lz4 "LZ4 $(cat "$src/lz4/.version")"
}

# --- BLAKE3's C library with its SIMD paths -------------------------------------------
build_blake3() {
  done_stamp blake3 && return 0
  local t
  t=$(ls -d /usr/share/cargo/registry/blake3-*/c 2>/dev/null | sort -V | tail -n 1)
  [ -n "$t" ] || fail "BLAKE3's C sources are missing (Debian package librust-blake3-dev)"
  local ver
  ver=$(basename "$(dirname "$t")"); ver=${ver#blake3-}
  local b=$deps/build/blake3
  rm -rf "$b" && mkdir -p "$b"
  local cc=x86_64-w64-mingw32-gcc-posix f objs=()
  for f in blake3.c blake3_dispatch.c blake3_portable.c \
           blake3_sse2_x86-64_windows_gnu.S blake3_sse41_x86-64_windows_gnu.S \
           blake3_avx2_x86-64_windows_gnu.S blake3_avx512_x86-64_windows_gnu.S; do
    [ -f "$t/$f" ] || fail "BLAKE3's C sources lack $f ($t)"
    step "blake3-${f%.*}" "could not compile BLAKE3's $f" $cc -O3 -c "$t/$f" -o "$b/${f%.*}.o"
    objs+=("$b/${f%.*}.o")
  done
  rm -f "$prefix/lib/libblake3.a"
  step blake3-ar "could not archive BLAKE3" x86_64-w64-mingw32-ar rcs "$prefix/lib/libblake3.a" "${objs[@]}"
  cp "$t/blake3.h" "$prefix/include/"
  mark_done blake3 "BLAKE3 $ver (C, SSE2/SSE4.1/AVX2/AVX-512)"
}

# --- GoogleTest ------------------------------------------------------------------------
build_gtest() {
  done_stamp gtest && return 0
  [ -d /usr/src/googletest ] || fail "GoogleTest's sources are missing (Debian package libgtest-dev)"
  local b=$deps/build/googletest
  rm -rf "$b"
  step gtest-configure "could not configure GoogleTest" \
    cmake -S /usr/src/googletest -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
      -Dgtest_disable_pthreads=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  step gtest-build "could not build GoogleTest" cmake --build "$b" -j "$jobs"
  step gtest-install "could not install GoogleTest into $prefix" cmake --install "$b"
  mark_done gtest "GoogleTest $(dpkg-query -W -f='${Version}' libgtest-dev)"
}

# --- Header-only libraries and zlib from Debian's packages ------------------------------
wire_headers() {
  local have
  have="fmt $(dpkg-query -W -f='${Version}' libfmt-dev), nlohmann json $(dpkg-query -W -f='${Version}' nlohmann-json3-dev), stb $(dpkg-query -W -f='${Version}' libstb-dev), zlib $(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)"
  if done_stamp headers && [ "$(cat "$deps/stamps/headers")" = "$have" ]; then return 0; fi
  [ -d /usr/include/fmt ] || fail "fmt headers missing (Debian package libfmt-dev)"
  [ -f /usr/include/nlohmann/json.hpp ] || fail "nlohmann json headers missing (Debian package nlohmann-json3-dev)"
  [ -f /usr/include/stb/stb_image.h ] || fail "stb_image.h missing (Debian package libstb-dev)"
  [ -f /usr/x86_64-w64-mingw32/lib/libz.a ] || fail "mingw zlib missing (Debian package libz-mingw-w64-dev)"
  rm -rf "$prefix/include/fmt" "$prefix/include/nlohmann" "$prefix/include/stb"
  cp -r /usr/include/fmt /usr/include/nlohmann "$prefix/include/"
  mkdir -p "$prefix/include/stb" && cp /usr/include/stb/stb_image.h "$prefix/include/stb/"
  mark_done headers "$have"
}

wire_headers
build_blake3
build_lz4
build_gtest
build_sdl3
build_imgui

cat "$deps"/stamps/{sdl3,imgui,blake3,lz4,gtest,headers} >"$deps/versions.txt"
echo "deps: ready in $prefix:"
sed 's/^/  /' "$deps/versions.txt"
