#!/usr/bin/env python3
"""Fails when a real-game test keeps by hand what top windows came and went.

A test that looks at the top window once a frame misses a screen opened and closed between two
frames (a loading screen with nothing left to load closes as it opens). So what a run must know of
the screens it had is read from the run's screen trail (tests/game/screen/GameRunSupport.h:
ScreenTrail, `screens_`), which the window manager tells of every level that leaves.

What keeps it by hand is found from the code, under tests/game outside GameRunSupport.h:
- a list of top names that takes the top whenever it changed: `if (seen.empty() ||
  seen.back() != top) seen.push_back(top)`, where `top` is the top's name (TopName(),
  topModalName()) or a variable made of it;
- a flag gathered over frames from the top's name: `seen |= TopName() == ...`,
  `seen = seen || TopName() == ...`;
- a flag set while the top is one screen: `if (TopName() == "x") flag = true;`, or
  `if (TopName() != "x") return; ... flag = true;`.

tools/check-screen-trails.py [SOURCE_ROOT]
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
check_routes = __import__("check-routes")

TOP = r"(?:\bTopName\s*\(\s*\)|(?:\bgame\s*::\s*)?\btopModalName\s*\(\s*\)(?:\s*\.\s*c_str\s*\(\s*\))?)"
SUPPORT = os.path.join("screen", "GameRunSupport.h")


def problems_in(rel, code):
    """The hand-kept trails of one file's code (comments and literals blanked)."""
    found = []

    def at(pos, what):
        found.append("%s:%d: %s; read the run's screen trail (screens_) instead"
                     % (rel, code.count("\n", 0, pos) + 1, what))

    # Variables that hold the top's name.
    names = set(re.findall(r"\b(?:std::)?string\s+(\w+)\s*=\s*%s\s*;" % TOP, code))
    names |= set(re.findall(r"\bauto\s+(\w+)\s*=\s*%s\s*;" % TOP, code))
    held = TOP if not names else r"(?:%s|\b(?:%s)\b)" % (TOP, "|".join(sorted(names)))
    # A list that takes the top whenever it differs from the last taken; a read of the top at
    # chosen moments is the state then, no trail.
    for m in re.finditer(r"\b(\w+)\s*\.\s*back\s*\(\s*\)\s*!=\s*%s[^;{}]*\)\s*\{?\s*\1\s*\."
                         r"\s*(?:push_back|emplace_back)\s*\(\s*%s\s*\)" % (held, held), code):
        at(m.start(), "a list of top windows gathered frame by frame")
    for m in re.finditer(r"\|=[^;{}]*%s\s*[!=]=" % held, code):
        at(m.start(), "a flag gathered from the top window frame by frame")
    for m in re.finditer(r"\b(\w+)\s*=\s*\1\s*\|\|[^;{}]*%s\s*[!=]=" % held, code):
        at(m.start(), "a flag gathered from the top window frame by frame")
    for m in re.finditer(r"\bif\s*\(\s*%s\s*==\s*\"\s*\"\s*\)\s*\{?\s*\w+\s*(?:=\s*true|\|=)" % held,
                         code):
        at(m.start(), "a flag set while one screen is on top, looked at frame by frame")
    for m in re.finditer(r"\bif\s*\(\s*%s\s*!=\s*\"\s*\"\s*\)\s*return\s*;" % held, code):
        # The rest of the body the guard stands in.
        depth, end = 0, m.end()
        while end < len(code):
            ch = code[end]
            if ch == "{":
                depth += 1
            elif ch == "}":
                if depth == 0:
                    break
                depth -= 1
            end += 1
        if re.search(r"\b\w+\s*(?:=\s*true|\|=)", code[m.end():end]):
            at(m.start(), "a flag set while one screen is on top, looked at frame by frame")
    return found


def main():
    args = sys.argv[1:]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    base = os.path.join(root, "tests", "game")
    problems = []
    for folder, _, files in os.walk(base):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, base)
            if rel == SUPPORT:
                continue
            with open(path, encoding="utf-8") as f:
                problems += problems_in(rel, check_routes.strip(f.read()))
    for p in sorted(problems):
        print("check-screen-trails: tests/game/" + p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
