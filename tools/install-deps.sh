#!/usr/bin/env bash
# Installs the Debian packages that are missing.
#   bash tools/install-deps.sh         what the game needs to build and run (tools/play.sh)
#   bash tools/install-deps.sh --dev   that, and what the tests, benchmarks and fuzzing add
#                                      (tools/test.sh, .ci/run)
set -euo pipefail

# The game: compiler and build tools, SDL2 and OpenGL through Mesa (the DRI drivers also
# serve the headless offscreen driver), and what the data tools need at build time (PNG
# pictures, the DejaVu fonts baked into font textures).
packages=(
  build-essential cmake ninja-build
  libsdl2-dev libgl-dev libopengl-dev libgl1-mesa-dri libegl-mesa0
  libpng-dev libfreetype-dev fonts-dejavu-core
)
# Tests (GoogleTest), benchmarks (Google Benchmark, with two MP3 decoders and Lua to compare with),
# the sanitizer and fuzz build (clang), the MP3 tests' encoders and reference decoder, an X
# server without a screen (the window tests open real windows on it), and ccache for the
# repeated builds. The damaged-data sweep (tools/damaged-data.sh) runs on python3 and watches the
# files a start opens with strace.
dev_packages=(
  ccache pkg-config clang libclang-rt-dev lld
  libgtest-dev libgmock-dev libbenchmark-dev
  lame twolame mpg123 libmpg123-dev libmad0-dev liblua5.4-dev
  xvfb
  python3 strace
)

case "${1:-}" in
  "") ;;
  --dev) packages+=("${dev_packages[@]}") ;;
  *) echo "usage: bash tools/install-deps.sh [--dev]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
