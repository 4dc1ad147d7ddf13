#!/usr/bin/env bash
# tools/fuzz-run.sh with stand-in fuzz targets that answer as libFuzzer does: an input that
# timed out in the run but runs quickly by itself is not counted and fuzzing goes on; one that
# is slow by itself too, and any crash, is a finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The stand-in: a fuzz run (directories as arguments) reports what $MODE says, once; a run of
# one input file answers as $ALONE says (fast, slow, slow past a missed alarm, or crash).
mkdir -p "$work/build/fuzz"
cat >"$work/build/fuzz/fuzz_fake" <<'STUB'
#!/usr/bin/env bash
prefix=. file=
for a in "$@"; do
  case "$a" in
    -artifact_prefix=*) prefix=${a#-artifact_prefix=} ;;
    -*) ;;
    *) [ -f "$a" ] && file=$a ;;
  esac
done
if [ -n "$file" ]; then
  case "$ALONE" in
    fast) echo "Executed $file in 2 ms"; exit 0 ;;
    missed) echo "Executed $file in 12000 ms"; exit 0 ;;  # the alarm landed on another thread
    slow) echo "==1== ERROR: libFuzzer: timeout after 10 seconds"
          echo "artifact_prefix='$prefix'; Test unit written to ${prefix}timeout-0"; exit 70 ;;
    crash) echo "==1==ERROR: AddressSanitizer: heap-use-after-free"; exit 1 ;;
  esac
fi
count=$work/runs
echo x >>"$count"
if [ "$(wc -l <"$count")" -eq 1 ]; then
  case "$MODE" in
    timeout) echo "==1== ERROR: libFuzzer: timeout after 10 seconds"
             printf 'slow' >"${prefix}timeout-abc123"
             echo "artifact_prefix='$prefix'; Test unit written to ${prefix}timeout-abc123"
             exit 70 ;;
    ubsan) echo "Window.cpp:453:25: runtime error: signed integer overflow"
           printf 'bad' >"${prefix}crash-def456"
           echo "artifact_prefix='$prefix'; Test unit written to ${prefix}crash-def456"
           exit 1 ;;
  esac
fi
echo "stat::number_of_executed_units: 1000"
STUB
chmod +x "$work/build/fuzz/fuzz_fake"
mkdir -p "$work/build/corpus/fake" "$work/build/seeds/fake"

run() {  # run MODE ALONE: prints run_one's output, then its status
  rm -rf "$work/build/findings" "$work/runs"
  local status=0 out
  out=$(export work MODE=$1 ALONE=$2 fuzz_timeout=10
        source "$root/tools/fuzz-run.sh"; run_one fake 5 "$work/build" 2>&1) || status=$?
  echo "$out"
  echo "status $status"
}
fail() { echo "$1:"; echo "$2"; exit 1; }

out=$(run timeout fast)
grep -q '^status 0$' <<<"$out" || fail "an input slow only in the run turned the run red" "$out"
grep -q 'slow under load only, not counted' <<<"$out" || fail "the rerun was not told" "$out"
[ "$(wc -l <"$work/runs")" -eq 2 ] || fail "fuzzing did not go on after the rerun" "$out"
[ -f "$work/build/findings/fake/slow-under-load/timeout-abc123" ] ||
  fail "the slow input was not kept" "$out"

out=$(run timeout slow)
grep -q '^status 1$' <<<"$out" || fail "an input slow by itself passed" "$out"
grep -q 'is slow by itself' <<<"$out" || fail "the finding does not say why" "$out"

out=$(run timeout missed)
grep -q '^status 1$' <<<"$out" || fail "an input slow by itself passed when the alarm missed it" "$out"

out=$(run timeout crash)
grep -q '^status 1$' <<<"$out" || fail "an input that crashes by itself passed" "$out"

out=$(run ubsan fast)
grep -q '^status 1$' <<<"$out" || fail "a sanitizer report passed" "$out"
grep -q 'FINDING (see' <<<"$out" || fail "the sanitizer report was run again" "$out"

out=$(run none fast)
grep -q '^status 0$' <<<"$out" || fail "a clean run failed" "$out"
grep -q '1000 runs' <<<"$out" || fail "the runs are not counted" "$out"
echo "fuzz-run: every case answered as expected"
