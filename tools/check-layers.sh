#!/usr/bin/env bash
# Fails when an include crosses the engine's layers: core/ includes no platform/, oslayer/, SDL,
# GL or curl header; the stand-in layers include nothing of the engine.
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
report "oslayer/ includes the engine" \
  "$(grep -rnE '#include[[:space:]]*"(core|platform)/' "$src/oslayer" || true)"
[ $status -eq 0 ] && echo "check-layers: ok"
exit $status
