#!/usr/bin/env python3
"""Fails when an object file calls a raw file, process, symbol or input function outside the one
mechanism that may.

The build runs it on every object of the engine, its score-server module and the game (after each
library is made: cmake/RawCalls.cmake), and on every object of the game's test programs (set
"routes"). It reads what each object calls from its undefined symbols (nm), so a call is found
however it is written: flags or a mode kept in a variable, a name put together at run time and
looked up (dlsym is itself a raw call), a wrapper in a header, a second call in a file that makes
one already. Each allowance names one source file and the symbols it may call; a file that is
allowed a call is compiled outside the unity batches, so its object is its own.

tools/check-raw-calls.py --set SET --source-dir DIR --nm NM OBJECT...
tools/check-raw-calls.py --set SET --mechanism-files      (the allowed sources, ';'-separated)
tools/check-raw-calls.py --set SET --root ROOT --list      (the rules, for a reader)
"""
import os
import re
import subprocess
import sys


class Rule:
    def __init__(self, name, symbols, mechanism, allowed):
        self.name = name
        self.symbols = re.compile(symbols)
        self.mechanism = mechanism  # what to use instead, for the message
        self.allowed = allowed      # {repository path: (reason, [symbol, ...] or None: all)}


ENGINE = [
    Rule("opens, renames or removes a file on the disk",
         r"^(open|open64|openat|openat64|__open_2|__open64_2|__openat_2|__openat64_2|creat|creat64|"
         r"fopen|fopen64|freopen|freopen64|tmpfile|tmpfile64|mkstemp|mkstemp64|mkostemp|mkostemp64|"
         r"mkstemps|mkstemps64|mkostemps|mkostemps64|rename|renameat|renameat2|unlink|unlinkat|"
         r"remove|link|linkat|symlink|symlinkat|truncate|truncate64|mkfifo|mkfifoat|mknod|mknodat|"
         r"open_by_handle_at|copy_file_range)$"
         r"|^std::filesystem::(__cxx11::)?(rename|remove|remove_all|copy|copy_file|copy_symlink|"
         r"create_symlink|create_hard_link|create_directory_symlink|resize_file|permissions)\("
         r"|^std::basic_filebuf<.*>::open\(|^std::__basic_file<.*>::open\("
         r"|^(VTT for |vtable for )?std::(__cxx11::)?basic_(i|o)?fstream<",
         "core/files/FileWriter.h: ReplaceFileBytes, TFileReplacement, OpenFileInPlace, "
         "MoveFileAside, MoveFileTo, RemoveFile, OpenFileToRead, OpenStreamToRead, OpenLockFile; "
         "or TFile (core/files/File.h)",
         {"ldlib/src/core/files/FileWriter.cpp": ("the writer and the one raw open", None)}),
    Rule("opens an SQLite database",
         r"^sqlite3_open(16|_v2)?$",
         "the preferences database (core/files/PrefsDB.h)",
         {"ldlib/src/core/files/PrefsDB.cpp":
          ("SQLite's own file: it writes its journal and commits itself", None)}),
    Rule("reads or writes a file through a library's own file access",
         r"^TiXml(Document|Base)::(SaveFile|LoadFile)\(|^(SDL_RWFromFile|SDL_SaveBMP_RW|"
         r"SDL_LoadFile|png_init_io|jpeg_stdio_src|jpeg_stdio_dest|"
         r"opj_stream_create_default_file_stream|opj_stream_create_file_stream|ov_fopen|gzopen|"
         r"gzopen64|gzdopen|stbi_write_\w+)$",
         "TFile and ReadFileUpTo (core/files/File.h), ParseXml (core/files/XmlParse.h) and the "
         "writer (core/files/FileWriter.h)",
         {}),
    Rule("starts a program",
         r"^(execv|execve|execvp|execvpe|execl|execlp|execle|fexecve|posix_spawn|posix_spawnp|"
         r"fork|vfork|clone|clone3|SDL_OpenURL)$",
         "win32::ShellExecute (oslayer/win32/win32.h), which opens http and https URLs only",
         {"ldlib/src/oslayer/win32/win32_sdl.cpp":
          ("ShellExecute's backend: the desktop's URL opener", ["SDL_OpenURL"]),
          "ldlib/src/platform/online/XSellWindow.cpp":
          ("OpenInDesktop with no platform object (tools): xdg-open with an argument vector",
           ["posix_spawnp"])}),
    Rule("runs a shell command",
         r"^(system|popen|wordexp)$",
         "nothing: no shell ever sees a text of the engine's or the game's", {}),
    Rule("makes a raw system call",
         r"^(syscall|__syscall\w*)$",
         "the C library's own wrapper of the call (gettid, ...), which the rules above see", {}),
    Rule("looks a symbol up by name",
         r"^(dlopen|dlmopen|dlsym|dlvsym|SDL_LoadObject|SDL_LoadFunction)$",
         "LoadLibrary and GetProcAddress (oslayer/dl/dl.h), which load modules from the "
         "program's own folder only",
         {"ldlib/src/oslayer/dl/dl_posix.cpp": ("the module loader itself", ["dlopen", "dlsym"]),
          "ldlib/src/oslayer/inet/curl_api.cpp":
          ("libcurl, opened by its fixed name when the first request needs it",
           ["dlopen", "dlsym"]),
          "ldlib/src/oslayer/win32/win32_x11.cpp":
          ("libX11's calls, from the copy SDL has loaded already", ["dlopen", "dlsym"]),
          "ldlib/src/oslayer/dsound/dsound_sdl.cpp":
          ("ALSA's error handler, from the copy SDL loads", ["dlopen", "dlsym"]),
          "ldlib/src/core/files/StringTable.cpp":
          ("the collation module ldlocale.so of the program's folder, its one fixed symbol",
           ["dlopen", "dlsym"])}),
    Rule("gives the program input",
         r"^(SDL_PushEvent|SDL_PeepEvents|XSendEvent|XTestFake\w+)$",
         "nothing: input comes from the desktop",
         {"ldlib/src/oslayer/win32/win32_sdl.cpp":
          ("the message queue's wake-up event (no input)", ["SDL_PushEvent"])}),
]

HANDS_SOURCE = "tests/support/RouteHands.cpp"

ROUTES = [
    Rule("gives the game input outside the route's hands",
         r"^VR50::TPlatformData::(PostEvent|PostKeyEvent|SetActive)\(|^VR50::PlatformWndProc\("
         r"|^win32::(PostMessage|SendMessage|CallWindowProc|PostThreadMessage)\("
         r"|^(SDL_PushEvent|SDL_PeepEvents|XSendEvent|XTestFake\w+)$",
         "an act of the run's route (Act, a RouteStep table) or a player's hands, whose input "
         "goes through tests/support/RouteHands.h",
         {HANDS_SOURCE: ("the route's hands: the one place a real-game test's input is made",
                         None)}),
]

SETS = {"engine": ENGINE, "routes": ROUTES}


def repo_root():
    return os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def sources_of(obj, source_dir):
    """The sources an object was compiled from: the unity batch's, or its own."""
    if obj.endswith(".cxx.o") and os.sep + "Unity" + os.sep in obj:
        batch = obj[:-2]
        try:
            with open(batch, encoding="utf-8") as f:
                return re.findall(r'#include\s+"([^"]+)"', f.read()), True
        except OSError:
            return [], True
    rel = re.sub(r"^.*?\.dir/", "", obj.replace(os.sep, "/"))
    rel = re.sub(r"\.o$", "", rel).replace("__/", "../")
    return [os.path.normpath(os.path.join(source_dir, rel))], False


def undefined(nm, obj):
    out = subprocess.run([nm, "-u", "-C", obj], capture_output=True, text=True)
    if out.returncode != 0:
        raise SystemExit("check-raw-calls: %s: %s" % (obj, out.stderr.strip()))
    names = []
    for line in out.stdout.splitlines():
        line = line.strip()
        if line.startswith("U "):
            names.append(line[2:].strip())
    return names


def short(name):
    """The call's name without its parameters, for the message."""
    return re.sub(r"\(.*$", "", name)


def batch_hint(rels, hits):
    """The batch's files whose code names one of the calls: where to look first."""
    root = repo_root()
    words = {re.sub(r"^.*::|^(VTT|vtable) for |<.*$", "", short(h)) for h in hits}
    words = {w.replace("basic_", "") for w in words if w}
    def text_of(rel):
        try:
            with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return None

    def names(text):
        return any(re.search(r"\b%s\b" % re.escape(w), text) for w in words)

    # The batch's files, then the project's headers they include (a helper may sit in one).
    found = [rel for rel in rels if names(text_of(rel) or "")]
    seen = set(rels)
    for rel in rels:
        for inc in re.findall(r'#include\s+"([^"]+)"', text_of(rel) or ""):
            for base in ("", "tests", "ldlib/src", os.path.dirname(rel)):
                header = os.path.normpath(os.path.join(base, inc)).replace(os.sep, "/")
                text = text_of(header)
                if text is None:
                    continue
                if header not in seen and names(text):
                    found.append(header)
                seen.add(header)
                break
    return found


def check(rules, source_dir, nm, objects):
    root = repo_root()
    problems = []
    for obj in objects:
        if not obj.endswith((".o", ".obj")):
            continue  # a precompiled header (clang's .pch) is among a target's objects
        sources, batch = sources_of(obj, source_dir)
        rels = [os.path.relpath(s, root).replace(os.sep, "/") for s in sources]
        names = undefined(nm, obj)
        for rule in rules:
            hits = sorted({n for n in names if rule.symbols.search(n)})
            if batch:
                for rel in rels:
                    if rel in rule.allowed:
                        # An allowed file inside a batch would lend its allowance to the batch.
                        problems.append("%s is allowed raw calls but is compiled in a unity batch"
                                        " (cmake/RawCalls.cmake keeps it out)" % rel)
            else:
                allowance = rule.allowed.get(rels[0])
                hits = [h for h in hits if not allowance or
                        (allowance[1] is not None and short(h) not in allowance[1])]
            if not hits:
                continue
            calls = ", ".join(sorted({short(h) for h in hits}))
            if batch:
                named = batch_hint(rels, hits)
                where = "the batch %s of %s%s" % (
                    os.path.basename(obj[:-2]), ", ".join(rels),
                    " (named in %s)" % ", ".join(named) if named else "")
            else:
                where = rels[0]
            who = ("Only %s may" % ", ".join(sorted(rule.allowed)) if rule.allowed
                   else "No source may")
            problems.append("%s: %s %s. %s; use %s" % (where, calls, rule.name, who,
                                                        rule.mechanism))
    for p in problems:
        print("check-raw-calls: " + p, file=sys.stderr)
    if problems:
        print("check-raw-calls: the rules and their allowances: tools/check-raw-calls.py, "
              "tools/README.md (\"Raw calls\")", file=sys.stderr)
    return 1 if problems else 0


def main(argv):
    args = argv[1:]
    opts = {}
    rest = []
    i = 0
    while i < len(args):
        if args[i] in ("--set", "--source-dir", "--nm", "--root"):
            opts[args[i]] = args[i + 1]
            i += 2
        elif args[i] in ("--mechanism-files", "--list"):
            opts[args[i]] = True
            i += 1
        else:
            rest.append(args[i])
            i += 1
    rules = SETS[opts.get("--set", "engine")]
    if opts.get("--mechanism-files"):
        files = sorted({f for r in rules for f in r.allowed})
        print(";".join(files), end="")
        return 0
    if opts.get("--list"):
        for r in rules:
            print("%s: only %s; else %s" % (r.name, ", ".join(sorted(r.allowed)) or "nowhere",
                                            r.mechanism))
        return 0
    return check(rules, opts["--source-dir"], opts.get("--nm", "nm"), rest)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
