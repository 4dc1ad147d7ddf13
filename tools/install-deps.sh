#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the tools and the game need.
# Does nothing when they are all present already. Needs root (or sudo).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format lld
  clang libclang-rt-14-dev  # the fuzz targets (libFuzzer with the sanitizers)
  libluajit-5.1-dev
  zlib1g-dev libpng-dev libjpeg-dev libopenjp2-7-dev libopenjp2-tools  # opj_compress makes JPEG-2000 test fixtures
  libogg-dev libvorbis-dev
  libprotobuf-dev protobuf-compiler
  libtinyxml-dev
  libsqlite3-dev
  libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri
  libcurl4-openssl-dev
  libcpp-httplib-dev openssl  # loopback HTTP(S) server and its test certificate, online tests
  libfreetype-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  assimp-testmodels  # COLLADA files by independent exporters, read in place by the model tests
  love vorbis-tools  # side-by-side benchmarks against the peer engine
  # the content build: drawings, music, and the fonts it converts
  librsvg2-dev libcairo2-dev libfluidsynth-dev fluid-soundfont-gm
  python3  # the drawing generators under tools/content and the shop generator's check
  fonts-quicksand fonts-leckerli-one fonts-cabin
  hyperfine imagemagick libjpeg-turbo-progs sox  # the peers' start-up timing and decode inputs
  xvfb xauth  # the game in a real X window without a display (xvfb-run)
  libx11-dev libxtst-dev  # the X tests read the window back and drive the game with XTest
)

# Checked once and remembered: the stamp names this script's text and the package database's
# last change, so a changed package list or an install or removal since checks again.
stamp_dir="$(cd "$(dirname "$0")/.." && pwd)/build"
stamp="$stamp_dir/.install-deps.stamp"
key="$(sha256sum < "$0" | cut -d' ' -f1) $(stat -c %Y /var/lib/dpkg/status 2>/dev/null)"
[ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ] && exit 0

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
remember() {
  mkdir -p "$stamp_dir"
  key="$(sha256sum < "$0" | cut -d' ' -f1) $(stat -c %Y /var/lib/dpkg/status 2>/dev/null)"
  echo "$key" > "$stamp"
}
if [ ${#missing[@]} -eq 0 ]; then
  remember
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
remember
