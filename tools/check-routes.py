#!/usr/bin/env python3
"""Fails when a real-game test gives input outside a route's act.

A route through the real game acts and waits for a screen; a press given while the screen is still
coming in, or on a button the game has switched off meanwhile, is lost. So every act goes through
the route (`Act(...)`, a `RouteStep` table, or a function or lambda whose name ends in `Act`),
which gives it again until the game answers (tests/game/screen/GameRunSupport.h: Route).

The build confines every raw event of the game's test programs to the route's hands
(tests/support/RouteHands.h; tools/check-raw-calls.py, set "routes"), so input comes from those
calls alone; this check reads where they are called. What gives input is found from the code: a
function or named lambda under tests/game whose body posts a platform event (the hands'
PostEvent) or calls another such function. Each call of one
in a file that runs the real game (one that includes GameRunSupport.h, directly or through another
test header) must lie inside a route's act, inside the definition of such a function itself, or in
a file still to be converted (NOT_YET below, a list that may only shrink: a listed file that has no
raw input left fails the check until it is taken off).

tools/check-routes.py [--all] [SOURCE_ROOT]   (--all: the files still to convert too)
"""
import os
import re
import sys

# Runs written before the route: each still gives some input by hand. Converted files come off;
# every one is converted now.
NOT_YET = set()

# Input that needs no screen's answer goes through hands: a seeded random player's (each event
# stands alone; the run steers by the screen it finds) and a level player's clicks in the garden
# (GameRun::PlayerHands: each is chosen afresh from the garden as the last one left it). A
# function named so may give input, and so may its callers.
HANDS = re.compile(r"\w*Hands\b")

RAW_POST = re.compile(r"\bPostEvent\s*\(")
IDENT_BEFORE = re.compile(r"([A-Za-z_]\w*)\s*$")
# A table of route steps: a function that answers one, a variable that holds one, or the steps'
# own construction.
ROUTE_TABLE = re.compile(r"(vector<RouteStep>\s+\w+\s*(\([^)]*\)|=)|RouteSteps\s+\w+\s*\(?)\s*$")


def strip(text):
    """Comments and literals blanked (newlines kept), so brackets and names are code only."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else " " * (j - i))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def head_of(code, at):
    """The text of the statement before the bracket at `at` (back to ; { or })."""
    j = at - 1
    depth = 0
    while j >= 0:
        ch = code[j]
        if ch in ")]":
            depth += 1
        elif ch in "([":
            if depth == 0:
                break
            depth -= 1
        elif ch in ";{}" and depth == 0:
            break
        j -= 1
    return code[j + 1 : at]


def scopes(code):
    """Every bracket's span: (open, close, kind, head)."""
    stack, spans = [], []
    for i, ch in enumerate(code):
        if ch in "({[":
            stack.append((i, ch))
        elif ch in ")}]" and stack:
            start, kind = stack.pop()
            spans.append((start, i, kind, head_of(code, start)))
    return spans


def defined_name(head):
    """The name a brace's head defines: `void Click(int x, int y)` or `auto click = [..](..)`."""
    head = head.strip()
    lam = re.search(r"([A-Za-z_]\w*)\s*=\s*\[[^\]]*\]\s*(\([^)]*\))?[^=]*$", head)
    if lam:
        return lam.group(1)
    fn = re.search(r"([A-Za-z_]\w*)\s*\([^()]*(\([^()]*\)[^()]*)*\)\s*(const)?\s*(override)?\s*$",
                   head)
    if fn and fn.group(1) not in {"if", "for", "while", "switch", "catch", "return"}:
        return fn.group(1)
    return None


def main():
    # --all lists the raw input of the files still to convert as well.
    args = [a for a in sys.argv[1:] if a != "--all"]
    listing = len(args) < len(sys.argv) - 1
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), ".."))
    tests = os.path.join(root, "tests", "game")
    files = {}
    for folder, _, names in os.walk(tests):
        for name in names:
            if name.endswith((".cpp", ".h")):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    files[os.path.relpath(path, tests)] = f.read()
    code = {rel: strip(text) for rel, text in files.items()}
    spans = {rel: scopes(c) for rel, c in code.items()}

    # The files that run the real game: those that name GameRun or a fixture made from it.
    runs = {"GameRun"}
    grown = True
    while grown:
        grown = False
        for c in code.values():
            for derived, base in re.findall(
                    r"\b(?:class|struct|using)\s+(\w+)\s*(?::\s*public|=)\s*(?:\w+::)*(\w+)", c):
                if base in runs and derived not in runs:
                    runs.add(derived)
                    grown = True
    named = re.compile(r"\b(%s)\b" % "|".join(sorted(runs)))
    real = {rel for rel, c in code.items() if named.search(c)}

    # The names that give input: bodies that post an event, or call a name that does.
    bodies = {}
    for rel in files:
        for start, end, kind, head in spans[rel]:
            if kind != "{":
                continue
            name = defined_name(head)
            if name:
                bodies.setdefault(name, []).append(code[rel][start:end])
    # A body that posts an event gives input; so does a short one that calls such a giver (a
    # wrapper such as Escape or Press). Test macros and runners with long bodies are neither.
    def giver_name(n):
        return (not re.fullmatch(r"[A-Z_0-9]+", n) and not HANDS.fullmatch(n) and
                not n.endswith("Act"))

    # A body that gives its input through the route (its own Act) is a route act, no giver.
    def through_route(b):
        return re.search(r"\bAct\s*\(", b) is not None

    givers = {n for n, bs in bodies.items()
              if giver_name(n) and any(RAW_POST.search(b) and len(b) < 600 and
                                       not through_route(b) for b in bs)}
    wrappers = set()
    for n, bs in bodies.items():
        if n in givers or not giver_name(n):
            continue
        for b in bs:
            if len(b) < 400 and not through_route(b) and any(re.search(r"\b%s\s*\(" % re.escape(g), b) for g in givers):
                wrappers.add(n)
    givers |= wrappers
    if listing:
        print("check-routes: input givers: " + " ".join(sorted(givers)))
    givers.discard("main")
    call = re.compile(r"\b(%s|PostEvent)\s*\(" % "|".join(
        sorted(map(re.escape, givers), key=len, reverse=True)))

    problems, raw_in = [], set()
    for rel in sorted(real):
        c = code[rel]
        for m in call.finditer(c):
            at = m.start()
            # A definition of the giver itself, or a member call on another kind of object.
            before = c[max(0, at - 40) : at]
            if re.search(r"\b(void|bool|int|auto|inline|static)\s+$", before):
                continue
            inside = [s for s in spans[rel] if s[0] < at < s[1]]
            ok = False
            for start, end, kind, head in inside:
                name = IDENT_BEFORE.search(head) if kind == "(" else None
                defined = defined_name(head) if kind == "{" else None
                if kind == "(" and name and re.fullmatch(r"\w*Act(Once)?", name.group(1)):
                    ok = True
                elif ROUTE_TABLE.search(head.strip() if kind == "{" else head + "("):
                    ok = True
                elif defined and (defined.endswith("Act") or HANDS.fullmatch(defined)):
                    ok = True
                elif kind == "{" and defined_name(head) in givers:
                    ok = True  # the giver's own body
                if ok:
                    break
            if ok:
                continue
            raw_in.add(rel)
            if rel not in NOT_YET or listing:
                line = c.count("\n", 0, at) + 1
                problems.append("%s:%d: %s(...) gives input outside a route's act (Act, a "
                                "RouteStep table, a ...Act function)" % (rel, line, m.group(1)))
    for rel in sorted(NOT_YET - raw_in):
        problems.append("%s gives no raw input any more: take it off check-routes.py's NOT_YET"
                        % rel)
    for p in problems:
        print("check-routes: tests/game/" + p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
