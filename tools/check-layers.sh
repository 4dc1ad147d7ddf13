#!/usr/bin/env bash
# Fails when an include crosses the engine's layers (core/ includes no platform/, oslayer/, SDL,
# GL or curl header; the stand-in layers include nothing of the engine but its writer) or the
# game's group order (a group of game/ includes only itself and the groups below it).
set -euo pipefail
src="$(cd "$(dirname "$0")/../ldlib/src" && pwd)"
status=0
report() {
  if [ -n "$2" ]; then
    echo "check-layers: $1:" >&2
    echo "$2" >&2
    status=1
  fi
}
report "core/ includes the platform" \
  "$(grep -rnE '#include[[:space:]]*[<"](platform/|oslayer/|SDL|GL/|EGL/|curl/)' "$src/core" || true)"
# Save the engine's writer, a header without engine includes: the one way a file is written.
report "oslayer/ includes the engine" \
  "$(grep -rnE '#include[[:space:]]*"(core|platform)/' "$src/oslayer" \
     | grep -v '#include[[:space:]]*"core/files/FileWriter.h"' || true)"

# The game's groups, lowest first. A lower group that must reach a higher one does so through a
# small interface that the higher one implements, or through a message.
game_order=(entity core sprite level garden gardener hud disaster upgrade stage editor screen menu app)
game="$(cd "$(dirname "$0")/../game" && pwd)"
declare -A rank
for i in "${!game_order[@]}"; do rank[${game_order[$i]}]=$i; done
upward=""
for dir in "$game"/*/; do
  group=$(basename "$dir")
  if [ -z "${rank[$group]:-}" ]; then
    upward+="game/$group/ is in no place of the group order"$'\n'
    continue
  fi
  while IFS=: read -r file line text; do
    # In the shell itself: a process per include line made this check take minutes on a busy
    # machine.
    target=$text
    [[ $text =~ .*\"game/([a-z]+)/ ]] && target=${BASH_REMATCH[1]}
    if [ -z "${rank[$target]:-}" ] || [ "${rank[$target]}" -gt "${rank[$group]}" ]; then
      upward+="${file#"$game"/}:$line:$text"$'\n'
    fi
  done < <(grep -rnE '#include[[:space:]]*"game/[a-z]+/' "$dir" || true)
  [ -f "$dir/README.md" ] || upward+="game/$group/ has no README.md"$'\n'
done
report "game/ includes a higher group (order: ${game_order[*]})" "${upward%$'\n'}"

# Every XML text reaches TinyXML through the engine's ParseXml (nesting limit, padding against the
# parser's read past the end of a cut UTF-8 sequence); no other file calls Parse or LoadFile.
root="$(cd "$(dirname "$0")/.." && pwd)"
report "TinyXML parse outside core/files/XmlParse.cpp (use VR50::ParseXml)" \
  "$(grep -rnE '(\.|->)(Parse|LoadFile)[[:space:]]*\(' "$root/ldlib" "$root/game" "$root/fuzz" \
       "$root/tools" "$root/samples" "$root/bench" --include='*.cpp' --include='*.h' \
     | grep -v "^$src/core/files/XmlParse.cpp:" || true)"

[ $status -eq 0 ] && echo "check-layers: ok"
exit $status
