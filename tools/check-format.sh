#!/usr/bin/env bash
# Fails when a tracked or new C++ file does not match .clang-format. Only C++ sources are given
# to clang-format: it takes any other file (Markdown, Lua, XML) for C++ and would reflow it.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' |
    while read -r f; do
        case "$f" in
        *.cpp | *.h) [ -f "$f" ] && echo "$f" ;;
        esac
    done)
[ ${#files[@]} -eq 0 ] && exit 0
clang-format --dry-run --Werror "${files[@]}"
