#!/usr/bin/env python3
"""venuemusic: writes the level music of venues 2 to 5 as note scores for scorerender.

    venuemusic.py <content/audio/music folder>

Each venue has its own key, chord progression, groove and band (venue 1's three tunes are
written by hand); its three arrangements "a", "b" and "c" (levels 1-3 and 10, 4-6, 7-9 of the
venue's numbering) share the tune and change instruments, tempo and key, as venue 1's do. The
melody is drawn from the chord tones with a fixed seed, so a rerun gives the same scores. Pitches
are MIDI numbers (the score format reads "#" as a comment). Rerun after a change and commit.
"""
import os
import random
import sys

# Chords as semitones above the key's root.
MAJ, MIN = (0, 4, 7), (0, 3, 7)
DEG = {"I": (0, MAJ), "ii": (2, MIN), "iii": (4, MIN), "IV": (5, MAJ), "V": (7, MAJ),
       "vi": (9, MIN), "bVII": (10, MAJ)}

VENUES = {
    # Seaside terrace, breezy noon: steel drums and ukulele, a lilting calypso.
    2: dict(name="seaside terrace, breezy noon", root=65, tempo=112,
            prog=["I", "IV", "V", "I", "vi", "IV", "ii", "V"] * 2,
            bands={"a": (114, 24, 32, 0), "b": (73, 24, 32, 11), "c": (12, 25, 33, 114)},
            groove="calypso"),
    # City rooftop, warm afternoon: a jazzy shuffle on electric piano and muted trumpet.
    3: dict(name="city rooftop, warm afternoon", root=60, tempo=104,
            prog=["ii", "V", "I", "vi", "ii", "V", "iii", "vi"] * 2,
            bands={"a": (4, 26, 32, 59), "b": (11, 4, 33, 65), "c": (59, 26, 32, 4)},
            groove="swing"),
    # Autumn orchard, golden evening: fiddle and accordion, a country waltz-like two-step.
    4: dict(name="autumn orchard, golden evening", root=67, tempo=120,
            prog=["I", "I", "IV", "I", "V", "IV", "V", "I"] * 2,
            bands={"a": (110, 25, 32, 21), "b": (21, 25, 33, 110), "c": (105, 24, 32, 71)},
            groove="twostep"),
    # Evening garden party, dusk with lanterns: celesta and harp over soft strings.
    5: dict(name="evening garden party, dusk with lanterns", root=62, tempo=92,
            prog=["I", "vi", "IV", "V", "iii", "vi", "ii", "V"] * 2,
            bands={"a": (8, 46, 32, 73), "b": (46, 0, 32, 8), "c": (13, 46, 33, 73)},
            groove="ballad"),
}
# Each arrangement: key shift, tempo factor.
ARRANGE = {"a": (0, 1.0), "b": (-2, 0.92), "c": (2, 1.08)}

RHYTHMS = [[1, 0.5, 0.5, 1, 1], [0.5, 0.5, 1, 0.5, 0.5, 1], [1.5, 0.5, 1, 1], [1, 1, 2],
           [0.5, 0.5, 0.5, 0.5, 1, 1], [2, 1, 1]]


def chord_tones(key, numeral):
    off, kind = DEG[numeral]
    return [key + off + i for i in kind]


def melody(key, prog, rnd):
    notes, last = [], key + 12 + 4
    phrase = []
    for bar, numeral in enumerate(prog[:8]):
        tones = chord_tones(key, numeral)
        pool = [t + 12 * o for t in tones for o in (1, 2)]
        pool = [p for p in pool if key + 9 <= p <= key + 28]
        rhythm = RHYTHMS[rnd.randrange(len(RHYTHMS))] if bar % 4 != 3 else [1, 1, 2]
        for i, beats in enumerate(rhythm):
            if bar % 4 == 3 and i == len(rhythm) - 1:
                target = [p for p in pool if (p - key) % 12 in ((tones[0] - key) % 12,)]
            else:
                target = pool
            near = sorted(target, key=lambda p: (abs(p - last), rnd.random()))
            last = near[min(len(near) - 1, rnd.randrange(2))]
            phrase.append((last, beats))
    # The second half repeats the first, its last two bars varied to close on the root.
    notes = phrase[:]
    tail = phrase[:]
    cut = sum(1 for _ in phrase) - 3
    tail = tail[:cut] + [(key + 16, 1), (key + 14, 1), (key + 12, 2)]
    return notes + tail


def accompaniment(key, prog, groove):
    chords, bass, drums = [], [], []
    for numeral in prog:
        t = chord_tones(key, numeral)
        low = [n - 12 if n - 12 >= key - 5 else n for n in t]
        root = key + DEG[numeral][0] - 24
        if groove == "calypso":
            chords += ["+".join(map(str, low)) + "/0.5"] * 0 + [
                "r/0.5", "+".join(map(str, low)) + "/0.5", "r/0.25",
                "+".join(map(str, low)) + "/0.75", "+".join(map(str, low)) + "/0.5",
                "+".join(map(str, low)) + "/1.5"]
            bass += [f"{root}/1.5", f"{root + 7}/0.5", f"{root}/1", f"{root + 7}/1"]
            drums += ["36+42/0.5!50", "42/0.5!28", "42/0.25!26", "38/0.75!36", "36+42/0.5!46",
                      "42/0.5!26", "38+42/0.5!38", "42/0.5!24"]
        elif groove == "swing":
            chords += [f"r/0.66", "+".join(map(str, low)) + "/1.34", "r/0.66",
                       "+".join(map(str, low)) + "/1.34"]
            bass += [f"{root}/1", f"{root + 4 if DEG[numeral][1] == MAJ else root + 3}/1",
                     f"{root + 7}/1", f"{root + 9}/1"]
            drums += ["51/0.66!40", "51/0.34!26", "51+44/0.66!42", "51/0.34!26", "51/0.66!40",
                      "51/0.34!26", "51+44/0.66!42", "51/0.34!28"]
        elif groove == "twostep":
            chords += ["r/1", "+".join(map(str, low)) + "/1", "r/1",
                       "+".join(map(str, low)) + "/1"]
            bass += [f"{root}/1", f"r/1", f"{root + 7}/1", "r/1"]
            drums += ["36/1!48", "38+42/1!34", "36/1!44", "38+42/1!34"]
        else:
            chords += ["+".join(map(str, low)) + "/4~"]
            bass += [f"{root}/2~", f"{root + 7}/2~"]
            drums += ["r/4"]
    return chords, bass, drums


def arpeggio(key, prog):
    out = []
    for numeral in prog:
        t = chord_tones(key, numeral)
        out += [f"{n}/0.5" for n in (t[0], t[1], t[2], t[1] + 12, t[2], t[1], t[0] + 12, t[2])]
    return out


def score(venue, letter):
    v = VENUES[venue]
    shift, speed = ARRANGE[letter]
    key = v["root"] + shift
    lead, harmony, bass_prog, colour = v["bands"][letter]
    rnd = random.Random(venue * 7)
    tune = melody(key, v["prog"], rnd)
    chords, bass, drums = accompaniment(key, v["prog"], v["groove"])
    lines = [f"# Venue {venue} music, arrangement {letter} ({v['name']}): written by",
             "# tools/content/musicgen/venuemusic.py; played looping.",
             f"tempo {round(v['tempo'] * speed)}", "reverb 0.55 0.45",
             f"voice 0 {lead} 96 56 50      # the tune",
             f"voice 4 {colour} 60 80 50     # the tune an octave down, another colour",
             f"voice 1 {harmony} 66 72 45     # chords",
             f"voice 2 {bass_prog} 84 64 30     # bass",
             f"voice 5 {harmony} 44 40 60     # broken chords",
             "voice 9 0 60 64 30       # drums"]
    lines.append("0: " + " ".join(f"{p}/{b:g}" for p, b in tune) + " r/4")
    lines.append("4: r/16 " + " ".join(f"{p - 12}/{b:g}" for p, b in tune[len(tune) // 2:])
                 + " r/4")
    lines.append("1: " + " ".join(chords) + " r/4")
    lines.append("2: " + " ".join(bass) + " r/4")
    lines.append("5: r/32 " + " ".join(arpeggio(key, v["prog"][8:])) + " r/4")
    lines.append("9: " + " ".join(drums) + " r/4")
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for venue in VENUES:
        for letter in "abc":
            with open(os.path.join(sys.argv[1], f"hd_{letter}_venue{venue}.score"), "w") as f:
                f.write(score(venue, letter))


if __name__ == "__main__":
    main()
