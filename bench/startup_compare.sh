# Sourced by the start-up benches: LÖVE's love-startup and one program of ours, each timed from
# process start to exit, alternating run by run so a change in the machine's load reaches both.
# Needs: $work (a scratch folder holding love-startup), $runs.
# compare_startups NAME FRESH_USER DIR COMMAND...
#   NAME names our side in the RESULT lines; FRESH_USER=1 gives every run of ours an empty user
#   folder (a first start), 2 a user folder of its own kept from run to run (a later start: the
#   warm-up run made the profile); DIR is the folder our program runs in. A program that prints
#   "first main-menu frame after N ms" also gets the median of N (menu_ms: the exit left out).

time_one() {  # time_one FRESH_USER DIR COMMAND... -> "wall_ms cpu_ms" (cpu: user + system)
  local fresh=$1 dir=$2
  shift 2
  local env=()
  if [ "$fresh" = 1 ]; then
    rm -rf "$work/xdg"
    env=(XDG_DATA_HOME="$work/xdg")
  elif [ "$fresh" = 2 ]; then
    env=(XDG_DATA_HOME="$work/xdg-kept")
  fi
  (cd "$dir" && env "${env[@]}" /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$@" \
    > "$work/out.txt" 2>&1) || echo "failed: $*" >&2
  sed -n 's/.*first main-menu frame after \([0-9.]*\) ms.*/\1/p' "$work/out.txt" \
    >> "$work/menu.txt"
  awk '{ printf "%.1f %.1f\n", $1 * 1000, ($2 + $3) * 1000 }' "$work/time.txt"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

compare_startups() {
  local name=$1 fresh=$2 dir=$3
  shift 3
  # One warm-up each (page cache, shader cache), then alternate.
  time_one 0 "$work" love love-startup > /dev/null
  time_one "$fresh" "$dir" "$@" > /dev/null
  : > "$work/love.txt"
  : > "$work/ours.txt"
  : > "$work/menu.txt"
  local load_before load_after i
  load_before=$(cut -d' ' -f1 /proc/loadavg)
  for ((i = 0; i < runs; i++)); do
    time_one 0 "$work" love love-startup >> "$work/love.txt"
    time_one "$fresh" "$dir" "$@" >> "$work/ours.txt"
  done
  load_after=$(cut -d' ' -f1 /proc/loadavg)
  local love_ms ours_ms love_cpu ours_cpu
  love_ms=$(cut -d' ' -f1 "$work/love.txt" | median)
  ours_ms=$(cut -d' ' -f1 "$work/ours.txt" | median)
  love_cpu=$(cut -d' ' -f2 "$work/love.txt" | median)
  ours_cpu=$(cut -d' ' -f2 "$work/ours.txt" | median)
  echo "RESULT name=love_startup median_ms=$love_ms cpu_ms=$love_cpu runs=$runs"
  local menu=""
  [ -s "$work/menu.txt" ] && menu=" menu_ms=$(median < "$work/menu.txt")"
  echo "RESULT name=${name}_startup median_ms=$ours_ms cpu_ms=$ours_cpu runs=$runs$menu"
  awk -v e="$ours_ms" -v l="$love_ms" -v ec="$ours_cpu" -v lc="$love_cpu" -v a="$load_before" \
    -v b="$load_after" -v n="$(nproc)" -v who="$name" 'BEGIN {
      printf "%s / love: wall %.2f, cpu %.2f   (load average %s -> %s on %d cores)\n",
             who, e / l, ec / lc, a, b, n }'
}
