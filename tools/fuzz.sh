#!/usr/bin/env bash
# tools/fuzz.sh [TARGET|all] [SECONDS] [JOBS]
# Builds the libFuzzer targets (clang, AddressSanitizer + UBSan, in build/fuzz) and runs each
# for SECONDS (default 30) from its seed corpus, JOBS targets at a time (default: cores).
# Fails on any crash, leak or sanitizer report, and on an input slower than the time-out
# (VR50_FUZZ_TIMEOUT, 10 s) when it is slow by itself too; the input that caused it is kept in
# build/fuzz/findings/<target>/ (one slow only under the machine's load in slow-under-load/).
# Inputs that found new paths are kept in build/fuzz/corpus/<target>/ and reused by the next run.
# VR50_FUZZ_BUILD=DIR uses an instrumented tree configured elsewhere (VR50_SANITIZE=fuzzer, as
# test.sh's sanitizer tree is) instead of making build/fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
only=${1:-all}
seconds=${2:-30}
jobs=${3:-$(nproc)}
build=${VR50_FUZZ_BUILD:-build/fuzz}
mkdir -p "$build"
build=$(cd "$build" && pwd)  # absolute: the targets change their working folder
all=(settings strings pack prefsdb anim font markup image ogg packer lua windowscript dae xmlparse)
all+=(levelfile gametables profiles gamexml tutorial hiscorereply hiscoredat)  # the game's readers
[ "$only" = all ] && targets=("${all[@]}") || targets=("$only")

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
if [ -z "${VR50_FUZZ_BUILD:-}" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVR50_SANITIZE=fuzzer -DVR50_BUILD_TESTS=OFF -DVR50_BUILD_BENCH=OFF -DVR50_LINE_TABLES_ONLY=ON \
    "${launcher[@]}" >/dev/null
fi
cmake --build "$build" -j "$jobs" --target ldpack "${targets[@]/#/fuzz_}"

# Seeds: the committed text seeds, the test fixtures of each format, and files the engine's own
# tools make. A leading byte picks the reader where a target serves several formats.
seeds=$build/seeds
rm -rf "$seeds"
prefixed() {  # prefixed BYTE TARGET FILE...
  local byte=$1 target=$2
  shift 2
  for f in "$@"; do
    { printf "\\x$byte"; cat "$f"; } >"$seeds/$target/$byte-$(basename "$f")"
  done
}
for t in "${all[@]}"; do
  mkdir -p "$seeds/$t" "$build/corpus/$t" "$build/findings/$t"
  [ -d "fuzz/corpus/$t" ] && cp fuzz/corpus/$t/* "$seeds/$t/"
done
cp tests/system/fixtures/settings/*.xml "$seeds/settings/"
cp tests/files/fixtures/stringtable/*.xml "$seeds/strings/"
# The guarded parse: the settings seeds as UTF-8 text and as outside documents.
prefixed 00 xmlparse tests/system/fixtures/settings/*.xml
prefixed 02 xmlparse tests/system/fixtures/settings/*.xml
"$build/tools/ldpack" tests/files/fixtures/tree "$seeds/pack/tree.ldp" >/dev/null
prefixed 00 anim tests/anim/fixtures/anim/*.xml
cp "$build/tools/generated/default.mvec" "$seeds/font/"
prefixed 00 image $(ls tests/image/fixtures/codecs/*.png | head -8)
prefixed 01 image $(ls tests/image/fixtures/codecs/*.jpg | head -4)
prefixed 02 image $(ls tests/image/fixtures/codecs/*.jp2 tests/image/fixtures/codecs/*.j2k | head -6)
cp $(find tests -path '*fixtures*' -name '*.ogg' | head -3) "$seeds/ogg/"
cp tests/particle_draw/fixtures/effect/sparks.lua "$seeds/lua/"
cp fuzz/corpus/lua/* "$seeds/windowscript/"
cp tests/model/fixtures/*.dae "$seeds/dae/"
# The game's readers: each shipped level with the files it includes (zero bytes apart), the
# placement files, the dialog file, and score replies and saved score texts.
for level in assets/levels/level*.xml; do
  { cat "$level"; printf '\0'; cat assets/levels/plantdefs.xml; printf '\0'
    cat assets/levels/venue1.xml; printf '\0'; cat assets/levels/scores.xml; } \
    >"$seeds/gamexml/$(basename "$level")"
done
cp assets/levels/maplevel*.xml assets/placements/*.xml assets/drawspecification.xml "$seeds/gamexml/"
cp assets/tutorial.xml "$seeds/tutorial/"
printf '\x01\x00\x00' >"$seeds/prefsdb/template"
printf '\x02\x40\x00' >"$seeds/prefsdb/cut"
cp assets/levels/level*.xml "$seeds/levelfile/"
cp assets/*.csv "$seeds/gametables/"
printf '\x01\x00\x00' >"$seeds/profiles/template"
printf '\x02\x40\x00' >"$seeds/profiles/cut"

# The readers write and sync files (the preferences database): keep that off the disk.
if [ -d /dev/shm ]; then export TMPDIR=/dev/shm; else export TMPDIR=/tmp; fi
# The sanitizer's allocator hands freed memory back to the system with madvise; on a loaded
# machine one such call can stall past the time-out and be reported as a slow input.
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_release_to_os_interval_ms=-1}
# An input slower than the time-out is reported: it catches hangs. On two busy cores a font input
# of 0.1 s (its glyph record of several MB taken and given back) stalled past 2 s, so a reported
# input counts only when it is slow by itself as well (tools/fuzz-run.sh).
fuzz_timeout=${VR50_FUZZ_TIMEOUT:-10}
export fuzz_timeout
printf '%s\n' "${targets[@]}" |
  xargs -P "$jobs" -I{} bash -c 'source "$4"; run_one "$1" "$2" "$3"' _ {} "$seconds" "$build" \
    "$PWD/tools/fuzz-run.sh"
