# Sourced by tools/fuzz.sh (and its test): run_one TARGET SECONDS BUILD fuzzes one target for
# SECONDS from build/corpus/TARGET and build/seeds/TARGET, with time-outs of $fuzz_timeout s.
# A crash, a leak, a sanitizer report or the memory limit is a finding at once. An input
# reported slow (libFuzzer's time-out) is run again by itself, up to three times: on two busy
# cores an input of a few milliseconds has stalled past the time-out. It is a finding only when
# it is slow every time (or fails otherwise); else it is kept in
# findings/TARGET/slow-under-load/ and fuzzing goes on for the seconds left.

# Whether the log reports a time-out and nothing else.
only_timeout() {  # only_timeout LOG
  grep -q 'ERROR: libFuzzer: timeout after' "$1" &&
    ! grep -qE 'runtime error:|ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|ERROR: libFuzzer: (deadly signal|out-of-memory|fuzz target exited|malloc limit)' \
      "$1"
}

# The time-out's input when the log reports a time-out and nothing else; fails otherwise.
timeout_unit() {  # timeout_unit LOG
  local unit
  only_timeout "$1" || return 1
  unit=$(grep -o 'Test unit written to .*timeout-[0-9a-f]*' "$1" | tail -1)
  unit=${unit#Test unit written to }
  [ -n "$unit" ] && [ -f "$unit" ] || return 1
  echo "$unit"
}

# 0 when the input runs within the time-out by itself at least once in three tries; 1 when it
# is slow every time; 2 when a run of it fails otherwise (a finding of its own). The time is
# the run's own figure ("Executed ... in N ms"): libFuzzer's alarm, which ends a slow input,
# can land on another of a target's threads and miss it. The last run's output is in LOG.
run_alone() {  # run_alone PROGRAM UNIT LOG
  local program=$1 unit=$2 log=$3 try ms
  for try in 1 2 3; do
    if "$program" -timeout="$fuzz_timeout" -artifact_prefix="${log%.txt}-" "$unit" >"$log" 2>&1; then
      ms=$(grep -o 'Executed .* in [0-9]* ms' "$log" | tail -1 | grep -o '[0-9]* ms$')
      ms=${ms% ms}
      [ -n "$ms" ] && [ "$ms" -lt $((fuzz_timeout * 1000)) ] && return 0
    else
      only_timeout "$log" || return 2
    fi
  done
  return 1
}

executed() {  # executed LOG: the inputs the run's final statistics count (0 without them)
  local n
  n=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$1" | grep -o '[0-9]*$' | tail -1)
  echo "${n:-0}"
}

run_one() {
  local target=$1 seconds=$2 build=$3
  local dir=$build/findings/$target program=$build/fuzz/fuzz_$target
  local log=$dir/log.txt alone=$dir/alone.txt
  local end=$((SECONDS + seconds)) left=$seconds runs=0 slow=0 unit status
  mkdir -p "$dir"
  while :; do
    if "$program" -max_total_time="$left" -timeout="$fuzz_timeout" -rss_limit_mb=2560 \
         -artifact_prefix="$dir/" -print_final_stats=1 \
         "$build/corpus/$target" "$build/seeds/$target" >"$log" 2>&1; then
      runs=$((runs + $(executed "$log")))
      break
    fi
    if ! unit=$(timeout_unit "$log"); then
      echo "fuzz: $target: FINDING (see $log)"
      tail -40 "$log"
      return 1
    fi
    status=0
    run_alone "$program" "$unit" "$alone" || status=$?
    if [ $status -ne 0 ]; then
      [ $status -eq 1 ] && echo "fuzz: $target: FINDING: $unit is slow by itself (see $alone)" ||
        echo "fuzz: $target: FINDING: $unit fails by itself (see $alone)"
      tail -40 "$alone"
      return 1
    fi
    runs=$((runs + $(executed "$log")))
    mkdir -p "$dir/slow-under-load"
    mv "$unit" "$dir/slow-under-load/"
    cp "$log" "$dir/slow-under-load/$(basename "$unit").log"
    slow=$((slow + 1))
    echo "fuzz: $target: $(basename "$unit") timed out in the run," \
      "$(grep -o 'in [0-9]* ms' "$alone" | tail -1) by itself: slow under load only, not counted"
    left=$((end - SECONDS))
    [ $left -ge 1 ] || break
  done
  echo "fuzz: $target: $runs runs in ${seconds} s, corpus $(ls "$build/corpus/$target" | wc -l)," \
    "no finding$([ $slow -gt 0 ] && echo " ($slow slow under load only: $dir/slow-under-load)")"
}
