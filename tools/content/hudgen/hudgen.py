#!/usr/bin/env python3
"""Draws the in-level HUD: clock plaque and start flag, relax meter (back, fill, frame, glow),
bonus button looks, the customers' goal papers, upgrade papers, the plants' ticket icons, the
customers' faces (five expressions each) and the small animations (bonus ready, goal done).

Run from the repository root:  python3 tools/content/hudgen/hudgen.py
It rewrites the SVGs under content/images/{hud,customers,misc} and prints nothing; the frame
lists live in content/images.txt. Style: content/README.md (3 px outlines in the darkest tone
of the hue, one shadow and one highlight shape, light from the upper left)."""

import math
import os

ROOT = os.path.join(os.path.dirname(__file__), "..", "..", "..", "content", "images")

WOOD = ("#c68a4c", "#a56b33", "#e8b47a", "#5c3714")
CREAM = "#fff8e6"
LEAF = ("#6cc13f", "#4d9a2e", "#b4ec7e", "#285418")
GOLD = ("#ffd140", "#e8b23a", "#fff0b3", "#6b2d16")
LILAC = ("#b78ae6", "#9468c7", "#e1cbff", "#4a2a78")


def write(rel, w, h, body, comment):
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {w} {h}" '
                f'width="{w}" height="{h}">\n  <!-- {comment} -->\n{body}</svg>\n')


# ---------------------------------------------------------------- clock plaque and start flag

def clockbase():
    # A round wooden plaque behind the dial (dial centre at 70,70) with a leafy sprig and a
    # hanging name board for the level number below.
    b = []
    b.append('  <ellipse cx="72" cy="160" rx="44" ry="5" fill="#4a2a14" opacity="0.25"/>')
    # ropes of the board
    b.append(f'  <path d="M44 124 L40 138 M100 124 L104 138" stroke="{WOOD[3]}" stroke-width="3" stroke-linecap="round"/>')
    # name board
    b.append(f'  <rect x="22" y="134" width="100" height="28" rx="7" fill="{WOOD[1]}"/>')
    b.append(f'  <rect x="22" y="134" width="100" height="23" rx="7" fill="{WOOD[0]}"/>')
    b.append(f'  <rect x="30" y="138" width="60" height="4" rx="2" fill="{WOOD[2]}"/>')
    b.append(f'  <rect x="22" y="134" width="100" height="28" rx="7" fill="none" stroke="{WOOD[3]}" stroke-width="3"/>')
    # plaque
    b.append('  <circle cx="72" cy="73" r="64" fill="#4a2a14" opacity="0.22"/>')
    b.append(f'  <circle cx="70" cy="70" r="64" fill="{WOOD[1]}"/>')
    b.append(f'  <circle cx="68" cy="68" r="60" fill="{WOOD[0]}"/>')
    b.append(f'  <path d="M22 48 A52 52 0 0 1 66 12" fill="none" stroke="{WOOD[2]}" stroke-width="5" stroke-linecap="round"/>')
    b.append(f'  <circle cx="70" cy="70" r="49" fill="{CREAM}"/>')
    b.append(f'  <path d="M70 119 A49 49 0 0 0 119 70 L112 70 A42 42 0 0 1 70 112 Z" fill="#efe3c4"/>')
    b.append(f'  <circle cx="70" cy="70" r="49" fill="none" stroke="{WOOD[3]}" stroke-width="2.4"/>')
    b.append(f'  <circle cx="70" cy="70" r="64" fill="none" stroke="{WOOD[3]}" stroke-width="3"/>')
    # leafy sprig on the lower left
    for (x, y, a) in ((16, 104, -30), (26, 116, 10), (10, 90, -70)):
        b.append(f'  <g transform="translate({x} {y}) rotate({a})">'
                 f'<path d="M0 0 Q9 -8 18 0 Q9 8 0 0 Z" fill="{LEAF[0]}" stroke="{LEAF[3]}" stroke-width="2.4" stroke-linejoin="round"/>'
                 f'<path d="M3 0 L14 0" stroke="{LEAF[2]}" stroke-width="1.6" stroke-linecap="round"/></g>')
    b.append(f'  <circle cx="24" cy="104" r="6" fill="#ff86b6" stroke="#8f2755" stroke-width="2.4"/>')
    b.append(f'  <circle cx="22.5" cy="102.5" r="1.8" fill="#ffd0e3"/>')
    write("hud/clockbase.svg", 144, 168, "\n".join(b) + "\n",
          "The clock's wooden plaque with a cream face for the dial and a name board below.")


def startflag():
    b = [f'  <path d="M6 30 L6 4" stroke="{WOOD[3]}" stroke-width="3" stroke-linecap="round"/>',
         f'  <path d="M7 4 L24 9 L7 15 Z" fill="{GOLD[0]}" stroke="{GOLD[3]}" stroke-width="2.4" stroke-linejoin="round"/>',
         f'  <path d="M9 7 L16 9" stroke="{GOLD[2]}" stroke-width="1.8" stroke-linecap="round"/>',
         f'  <circle cx="6" cy="30" r="3" fill="{WOOD[0]}" stroke="{WOOD[3]}" stroke-width="2"/>']
    # registration: the pole's foot lies on the point the flag marks
    write("hud/start.svg", 28, 36, "\n".join(b) + "\n",
          "The expert time mark: a small gold pennant on a pole, stuck into the clock's rim.")


def expert_hint(name, star):
    b = [f'  <circle cx="70" cy="70" r="62" fill="none" stroke="{GOLD[0]}" stroke-width="9" opacity="0.85"/>',
         f'  <circle cx="70" cy="70" r="67" fill="none" stroke="{GOLD[2]}" stroke-width="3" opacity="0.9"/>',
         f'  <circle cx="70" cy="70" r="57" fill="none" stroke="{GOLD[1]}" stroke-width="2" opacity="0.8"/>']
    if star:
        pts = []
        for i in range(10):
            r = 16 if i % 2 == 0 else 7
            a = math.pi / 5 * i - math.pi / 2
            pts.append(f"{116 + r * math.cos(a):.1f},{22 + r * math.sin(a):.1f}")
        b.append(f'  <polygon points="{" ".join(pts)}" fill="{GOLD[0]}" stroke="{GOLD[3]}" stroke-width="2.4" stroke-linejoin="round"/>')
    write(f"hud/{name}.svg", 140, 140, "\n".join(b) + "\n",
          "A golden glow around the clock that the tutorial blinks to point at it.")


# ---------------------------------------------------------------- relax meter

def tokenback():
    b = [f'  <rect x="0" y="0" width="200" height="26" rx="13" fill="#7a5b3a"/>',
         f'  <rect x="0" y="0" width="200" height="9" rx="4.5" fill="#5e4328"/>',
         f'  <g fill="#8d6c49">' + "".join(f'<circle cx="{x}" cy="17" r="2"/>' for x in range(14, 200, 24)) + '</g>']
    write("hud/tokenback.svg", 200, 26, "\n".join(b) + "\n",
          "The relax meter's empty groove: dark soil seen from above, a shadow along its top.")


def tokenbar():
    b = [f'  <rect x="0" y="0" width="200" height="26" rx="13" fill="{LILAC[1]}"/>',
         f'  <rect x="0" y="0" width="200" height="21" rx="10.5" fill="{LILAC[0]}"/>',
         f'  <rect x="10" y="4" width="180" height="5" rx="2.5" fill="{LILAC[2]}" opacity="0.9"/>']
    for x in range(18, 200, 30):
        b.append(f'  <circle cx="{x}" cy="16" r="2.2" fill="#f4ebff" opacity="0.8"/>')
    write("hud/tokenbar.svg", 200, 26, "\n".join(b) + "\n",
          "The relax meter's fill: calm lilac with a soft shine and a row of pearls.")


def lotus(cx, cy, s, petal=LILAC, outline=True):
    out = []
    for a in (-50, -25, 0, 25, 50):
        out.append(f'<g transform="translate({cx} {cy}) rotate({a}) scale({s})">'
                   f'<path d="M0 0 Q-7 -12 0 -22 Q7 -12 0 0 Z" fill="{petal[0] if a else petal[2]}" '
                   f'stroke="{petal[3]}" stroke-width="{2.4 / s:.2f}" stroke-linejoin="round"/></g>')
    out.append(f'<path d="M{cx - 13 * s} {cy} Q{cx} {cy + 8 * s} {cx + 13 * s} {cy}" fill="none" '
               f'stroke="{LEAF[3]}" stroke-width="2.4" stroke-linecap="round"/>')
    return "".join(out)


def tokenframe():
    # bar area: x 54..254, y 15..41 of this 268x56 frame
    b = ['  <rect x="4" y="8" width="262" height="46" rx="23" fill="#4a2a14" opacity="0.22"/>',
         f'  <path fill-rule="evenodd" fill="{WOOD[0]}" d="M25 3 H245 A22 22 0 0 1 245 51 H25 A22 22 0 0 1 25 3 Z '
         f'M67 15 H241 A13 13 0 0 1 241 41 H67 A13 13 0 0 1 67 15 Z"/>',
         f'  <path d="M24 8 H200" stroke="{WOOD[2]}" stroke-width="3" stroke-linecap="round"/>',
         f'  <path d="M60 47 H246" stroke="{WOOD[1]}" stroke-width="3" stroke-linecap="round"/>',
         f'  <path fill="none" stroke="{WOOD[3]}" stroke-width="3" d="M25 3 H245 A22 22 0 0 1 245 51 H25 A22 22 0 0 1 25 3 Z"/>',
         f'  <rect x="54" y="15" width="200" height="26" rx="13" fill="none" stroke="{WOOD[3]}" stroke-width="2.4"/>',
         # the medallion with the lotus on the left
         f'  <circle cx="27" cy="27" r="24" fill="{CREAM}" stroke="{WOOD[3]}" stroke-width="3"/>',
         f'  <path d="M10 36 A19 19 0 0 0 44 36" fill="none" stroke="#efe3c4" stroke-width="5"/>',
         '  ' + lotus(27, 34, 0.85)]
    write("hud/tokenframe.svg", 270, 56, "\n".join(b) + "\n",
          "The relax meter's wooden frame with a lotus medallion; the groove shows through.")


def hlbar():
    b = [f'  <rect x="4" y="4" width="212" height="36" rx="18" fill="none" stroke="{GOLD[0]}" stroke-width="6" opacity="0.9"/>',
         f'  <rect x="1.5" y="1.5" width="217" height="41" rx="20.5" fill="none" stroke="{GOLD[2]}" stroke-width="3" opacity="0.8"/>',
         f'  <rect x="8" y="8" width="204" height="28" rx="14" fill="{GOLD[2]}" opacity="0.35"/>']
    write("hud/hlbar.svg", 220, 44, "\n".join(b) + "\n",
          "A golden glow laid over the relax meter while it takes tokens.")


def bonusbutton(name, face, rim, lotus_colours, dy=0, comment=""):
    b = ['  <circle cx="37" cy="40" r="31" fill="#4a2a14" opacity="0.22"/>',
         f'  <circle cx="36" cy="{36 + dy}" r="31" fill="{rim[1]}"/>',
         f'  <circle cx="36" cy="{35 + dy}" r="29" fill="{rim[0]}"/>',
         f'  <circle cx="36" cy="{36 + dy}" r="22" fill="{face[1]}"/>',
         f'  <circle cx="35" cy="{35 + dy}" r="20" fill="{face[0]}"/>',
         f'  <path d="M18 {26 + dy} A20 20 0 0 1 34 {15 + dy}" fill="none" stroke="{face[2]}" stroke-width="4" stroke-linecap="round"/>',
         '  ' + lotus(36, 45 + dy, 1.05, lotus_colours),
         f'  <circle cx="36" cy="{36 + dy}" r="31" fill="none" stroke="{rim[3]}" stroke-width="3"/>',
         f'  <circle cx="36" cy="{36 + dy}" r="22" fill="none" stroke="{rim[3]}" stroke-width="2.4"/>']
    write(f"hud/bonusbutton/{name}.svg", 72, 76, "\n".join(b) + "\n", comment)


def bonus_hl():
    b = [f'  <circle cx="44" cy="44" r="38" fill="none" stroke="{GOLD[0]}" stroke-width="8" opacity="0.9"/>',
         f'  <circle cx="44" cy="44" r="42" fill="none" stroke="{GOLD[2]}" stroke-width="3" opacity="0.8"/>']
    for i in range(8):
        a = math.pi / 4 * i
        b.append(f'  <circle cx="{44 + 38 * math.cos(a):.1f}" cy="{44 + 38 * math.sin(a):.1f}" r="3" fill="#ffffff" opacity="0.9"/>')
    write("hud/bonusbutton/hl.svg", 88, 88, "\n".join(b) + "\n",
          "The golden ring that blinks around the armed bonus button.")


def bonus_ready_frames():
    # a ring of sparkles turning around the button, four frames
    for f in range(4):
        b = []
        for i in range(6):
            a = math.pi / 3 * i + f * math.pi / 12
            x, y = 48 + 40 * math.cos(a), 48 + 40 * math.sin(a)
            r = 7 if (i + f) % 2 == 0 else 4.5
            pts = []
            for k in range(8):
                rr = r if k % 2 == 0 else r * 0.35
                aa = math.pi / 4 * k
                pts.append(f"{x + rr * math.cos(aa):.1f},{y + rr * math.sin(aa):.1f}")
            b.append(f'  <polygon points="{" ".join(pts)}" fill="#ffffff" stroke="{GOLD[1]}" stroke-width="1.4" stroke-linejoin="round"/>')
        write(f"misc/bonus_ready{f + 1}.svg", 96, 96, "\n".join(b) + "\n",
              "Sparkles circling the bonus button while it is armed.")


def ticket_done_frames():
    for f, s in enumerate((0.55, 1.15, 1.0, 1.0)):
        b = [f'  <g transform="translate(40 40) scale({s}) rotate(-12)">',
             f'    <circle r="30" fill="{LEAF[1]}"/><circle r="27" cx="-1" cy="-1" fill="{LEAF[0]}"/>',
             f'    <path d="M-19 -8 A22 22 0 0 1 -4 -24" fill="none" stroke="{LEAF[2]}" stroke-width="4" stroke-linecap="round"/>',
             f'    <path d="M-13 1 L-4 11 L15 -11" fill="none" stroke="#ffffff" stroke-width="7" stroke-linecap="round" stroke-linejoin="round"/>',
             f'    <circle r="30" fill="none" stroke="{LEAF[3]}" stroke-width="3"/>',
             '  </g>']
        if f >= 2:
            for i in range(5):
                a = -math.pi / 2 + (i - 2) * 0.55
                r0, r1 = 38 + (f - 2) * 3, 44 + (f - 2) * 3
                b.append(f'  <path d="M{40 + r0 * math.cos(a):.1f} {40 + r0 * math.sin(a):.1f} L{40 + r1 * math.cos(a):.1f} {40 + r1 * math.sin(a):.1f}" '
                         f'stroke="{GOLD[1]}" stroke-width="3" stroke-linecap="round"/>')
        write(f"misc/ticket_completed{f + 1}.svg", 80, 80, "\n".join(b) + "\n",
              "The goal-done stamp: a green check badge that pops onto the paper.")


def colormatch_frames():
    # The colour-match burst over a pot: a turning ring of petals around the plant with
    # twinkling sparkles, drawn in white and light greys because the game tints it with the sown
    # seed's colour. The middle stays open so the plant and the score text show through. The
    # frame is placed from its top-left corner 115 px left of and 140 px above the pot, so its
    # centre (175, 150) sits over the plant of a one-plant pot. Six frames loop seamlessly: the
    # ring has eight petals and turns 45 / 6 degrees a frame.
    cx, cy = 175, 150
    for f in range(6):
        turn = f * 7.5
        pulse = 1.0 + 0.05 * math.sin(f * math.pi / 3)
        b = [f'  <circle cx="{cx}" cy="{cy}" r="{104 * pulse:.1f}" fill="none" stroke="#ffffff" '
             'stroke-width="14" opacity="0.25"/>']
        for i in range(8):
            a = turn + 45 * i
            b.append(f'  <g transform="translate({cx} {cy}) rotate({a:.1f}) scale({pulse:.3f})">')
            b.append('    <path d="M0 -84 C12 -94 14 -116 0 -132 C-14 -116 -12 -94 0 -84 Z" '
                     'fill="#f4f4f4" fill-opacity="0.85" stroke="#5a5a5a" stroke-width="3" '
                     'stroke-linejoin="round"/>')
            b.append('    <path d="M-4 -94 C-6 -104 -5 -114 -1 -122" fill="none" stroke="#ffffff" '
                     'stroke-width="3" stroke-linecap="round"/>')
            b.append('  </g>')
        # sparkles between the petals, each twinkling in its own phase
        for i in range(8):
            ang = math.radians(turn + 45 * i + 22.5 - 90)
            r = 112 + 10 * math.sin(f * math.pi / 3 + i)
            x, y = cx + r * math.cos(ang), cy + r * math.sin(ang)
            size = 6 + 5 * (0.5 + 0.5 * math.sin(f * math.pi / 3 + i * 1.7))
            pts = []
            for k in range(8):
                rr = size if k % 2 == 0 else size * 0.32
                aa = math.pi / 4 * k
                pts.append(f"{x + rr * math.cos(aa):.1f},{y + rr * math.sin(aa):.1f}")
            b.append(f'  <polygon points="{" ".join(pts)}" fill="#ffffff" stroke="#8a8a8a" '
                     'stroke-width="1.4" stroke-linejoin="round"/>')
        write(f"misc/colormatch{f + 1}.svg", 350, 300, "\n".join(b) + "\n",
              "The colour-match burst, tinted by the game with the seed's colour.")


# ---------------------------------------------------------------- goal papers

def paper():
    # Drawn in mid greys: the game multiplies it by the plant's pure colour, which gives a card
    # of that colour in its own shades (a white card would glare).
    b = ['  <path d="M9 11 L95 9 L97 108 L8 110 Z" fill="#000000" opacity="0.18"/>',
         '  <path d="M5 7 L93 5 L95 104 L4 106 Z" fill="#6e6e6e"/>',
         '  <path d="M5 7 L93 5 L94 96 L5 98 Z" fill="#959595"/>',
         '  <path d="M10 12 L40 11" stroke="#b8b8b8" stroke-width="4" stroke-linecap="round"/>',
         '  <path d="M10 20 L10 46" stroke="#a9a9a9" stroke-width="3" stroke-linecap="round"/>',
         '  <path d="M5 7 L93 5 L95 104 L4 106 Z" fill="none" stroke="#2e2e2e" stroke-width="3" stroke-linejoin="round"/>']
    write("hud/bar/paper.svg", 100, 112, "\n".join(b) + "\n",
          "A customer's order card, drawn in greys for the plant's colour to tint.")


def dialog():
    # Drawn on the note's own canvas (100x112, both centred on the note): the bubble fills the
    # lower right, its tail points up at the customer's face.
    d = "M33 56 H87 A7 7 0 0 1 94 63 V95 A7 7 0 0 1 87 102 H33 A7 7 0 0 1 26 95 V66 L22 48 L40 56 Z"
    b = ['  <path d="M36 0 L66 1 L65 13 L35 12 Z" fill="#fffbe8" opacity="0.85" stroke="#b9ad8a" '
         'stroke-width="1.6" stroke-linejoin="round"/>',
         f'  <path d="{d}" fill="#ffffff"/>',
         '  <path d="M32 62 H50" stroke="#eef4ff" stroke-width="3" stroke-linecap="round"/>',
         f'  <path d="{d}" fill="none" stroke="#3d4350" stroke-width="3" stroke-linejoin="round"/>']
    write("hud/bar/dialog.svg", 100, 112, "\n".join(b) + "\n",
          "The tape holding the order card up, and the customer's speech bubble.")


def dialog_color():
    b = ['  <rect x="30.5" y="60.5" width="59" height="37" rx="5" fill="none" stroke="#e6e6e6" stroke-width="3"/>']
    write("hud/bar/dialog_color.svg", 100, 112, "\n".join(b) + "\n",
          "An inner ring of the speech bubble in the plant's colour (drawn light, tinted in game).")


def upgrade_paper():
    b = ['  <path d="M9 11 L95 9 L97 108 L8 110 Z" fill="#000000" opacity="0.18"/>',
         f'  <path d="M5 7 L93 5 L95 104 L4 106 Z" fill="#e8d7b0"/>',
         f'  <path d="M5 7 L93 5 L94 96 L5 98 Z" fill="{CREAM}"/>',
         f'  <path d="M5 7 L93 5 L95 104 L4 106 Z" fill="none" stroke="{WOOD[3]}" stroke-width="3" stroke-linejoin="round"/>',
         f'  <circle cx="50" cy="10" r="6" fill="#f25c54" stroke="#7d1f1c" stroke-width="2.4"/>',
         f'  <circle cx="48.5" cy="8.5" r="1.8" fill="#ffb1a9"/>']
    write("hud/upgrades/paper.svg", 100, 112, "\n".join(b) + "\n",
          "The upgrade goal note: cream paper with a red pin.")
    b = [f'  <path d="M10 70 L90 69 L91 96 L10 98 Z" fill="#f0e2c0"/>',
         f'  <path d="M14 76 H60 M14 84 H48" stroke="#c9b48a" stroke-width="2.4" stroke-linecap="round"/>']
    write("hud/upgrades/frontpaper.svg", 100, 112, "\n".join(b) + "\n",
          "The lower fold of the upgrade note, where the count is written.")
    b = [f'  <path d="M8 16 V11 A8 8 0 0 1 24 11 V16" fill="none" stroke="#5f6670" stroke-width="4"/>',
         f'  <path d="M8 16 V11 A8 8 0 0 1 24 11 V16" fill="none" stroke="#2f343b" stroke-width="1.5" opacity="0.0"/>',
         f'  <rect x="4" y="15" width="24" height="18" rx="4" fill="{GOLD[0]}" stroke="{GOLD[3]}" stroke-width="2.4"/>',
         f'  <path d="M8 19 H14" stroke="{GOLD[2]}" stroke-width="2.4" stroke-linecap="round"/>',
         f'  <circle cx="16" cy="24" r="2.6" fill="{GOLD[3]}"/>']
    write("hud/upgrades/lock.svg", 32, 36, "\n".join(b) + "\n",
          "A small gold padlock: the upgrade is still locked.")


# ---------------------------------------------------------------- ticket icons per plant kind

PLANTS = [
    ("greengrape", "cluster", ("#9ed36a", "#7bb44a", "#d4f2a8", "#3f6b22")),
    ("basil", "leaves", LEAF),
    ("tomato", "round", ("#f25c54", "#cc3f3a", "#ffb1a9", "#7d1f1c")),
    ("eggplant", "long", ("#8a4fb8", "#6c3a95", "#c9a3e6", "#3a1a55")),
    ("rose", "flower", ("#ff86b6", "#e8639b", "#ffd0e3", "#8f2755")),
    ("peach", "peach", ("#ffb27a", "#f08f52", "#ffe0c7", "#8a4216")),
    ("blueberry", "cluster", ("#4f7fd8", "#3a62b8", "#a6c4f5", "#1d3270")),
    ("peppers", "long", ("#e84a3a", "#c23226", "#ffa89a", "#6b1712")),
    ("pear", "pear", ("#c9d35a", "#a8b23c", "#eef2a6", "#555a14")),
    ("greentea", "cup", ("#8cc259", "#6fa33f", "#c8ea96", "#2b5e1d")),
    ("bluehydra", "flower", ("#6fa8ff", "#4f86e0", "#c7ddff", "#1d4770")),
    ("cucumber", "long", ("#5aa845", "#418a31", "#a9dc8f", "#1f4d14")),
    ("garlic", "bulb", ("#f4efe2", "#d9d0bb", "#ffffff", "#6e5f44")),
    ("lemon", "lemon", ("#ffe04d", "#e8c02a", "#fff4b3", "#7a5512")),
]


def icon(kind, shape, c):
    o = f'stroke="{c[3]}" stroke-width="2.4" stroke-linejoin="round"'
    b = ['  <ellipse cx="18" cy="33" rx="11" ry="2.5" fill="#4a2a14" opacity="0.2"/>']
    if shape == "cluster":
        for (x, y) in ((11, 11), (19, 10), (27, 12), (14, 18), (22, 18), (18, 25)):
            b.append(f'  <circle cx="{x}" cy="{y + 2}" r="5.5" fill="{c[0]}" {o}/>')
            b.append(f'  <circle cx="{x - 1.8}" cy="{y}" r="1.5" fill="{c[2]}"/>')
        b.append(f'  <path d="M19 6 Q21 2 25 2" fill="none" stroke="#6b4a22" stroke-width="2.4" stroke-linecap="round"/>')
    elif shape == "leaves":
        for a in (-35, 0, 35):
            b.append(f'  <g transform="translate(18 31) rotate({a})"><path d="M0 0 Q-10 -14 0 -27 Q10 -14 0 0 Z" fill="{c[0]}" {o}/>'
                     f'<path d="M0 -4 L0 -21" stroke="{c[2]}" stroke-width="1.6" stroke-linecap="round"/></g>')
    elif shape == "round":
        b.append(f'  <circle cx="18" cy="20" r="12" fill="{c[0]}" {o}/>')
        b.append(f'  <path d="M22 31 A12 12 0 0 0 30 21" fill="none" stroke="{c[1]}" stroke-width="3"/>')
        b.append(f'  <circle cx="13" cy="15" r="2.6" fill="{c[2]}"/>')
        b.append(f'  <path d="M12 8 L18 11 L24 8 L20 6 L18 3 L16 6 Z" fill="{LEAF[0]}" stroke="{LEAF[3]}" stroke-width="2" stroke-linejoin="round"/>')
    elif shape == "peach":
        # A peach: the cleft down its face and one leaf on a short stalk (the tomato's star of
        # sepals would make it an orange tomato).
        b.append(f'  <path d="M18 9 Q29 8 30 20 Q30 31 18 32 Q6 31 6 20 Q7 8 18 9 Z" fill="{c[0]}" {o}/>')
        b.append(f'  <path d="M23 31 Q30 28 30 20" fill="none" stroke="{c[1]}" stroke-width="3"/>')
        b.append(f'  <path d="M18 10 Q14 19 17 30" fill="none" stroke="{c[1]}" stroke-width="2.2" stroke-linecap="round"/>')
        b.append(f'  <circle cx="11.5" cy="16" r="2.6" fill="{c[2]}"/>')
        b.append(f'  <path d="M18 10 L19 5" stroke="#6b4a22" stroke-width="2.4" stroke-linecap="round"/>')
        b.append(f'  <path d="M19 6 Q25 0 31 4 Q25 9 19 6 Z" fill="{LEAF[0]}" stroke="{LEAF[3]}" stroke-width="1.8" stroke-linejoin="round"/>')
    elif shape == "long":
        b.append(f'  <path d="M9 30 Q4 18 15 10 Q22 6 26 10 Q31 18 22 28 Q16 34 9 30 Z" fill="{c[0]}" {o}/>')
        b.append(f'  <path d="M12 24 Q11 17 16 13" fill="none" stroke="{c[2]}" stroke-width="2.4" stroke-linecap="round"/>')
        b.append(f'  <path d="M22 9 L27 4 M20 8 Q25 7 29 10" fill="none" stroke="{LEAF[3]}" stroke-width="2.4" stroke-linecap="round"/>')
    elif shape == "cup":
        # Green tea: a cup of it, a fresh tip of two leaves and a bud behind (a fan of leaves
        # alone is basil's).
        for a in (-38, 34):
            b.append(f'  <g transform="translate(19 16) rotate({a})"><ellipse cx="0" cy="-7" rx="3.6" ry="7" fill="{c[0]}" {o}/></g>')
        b.append(f'  <ellipse cx="19" cy="8" rx="2.4" ry="5.4" fill="{c[2]}" {o}/>')
        cup = ("#fbfaf2", "#dedfd2", "#5f6f86")
        b.append(f'  <ellipse cx="17" cy="30" rx="14" ry="3.2" fill="{cup[1]}" stroke="{cup[2]}" stroke-width="2"/>')
        b.append(f'  <path d="M27 19 C35 18 35 27 25 27" fill="none" stroke="{cup[2]}" stroke-width="4.4" stroke-linecap="round"/>')
        b.append(f'  <path d="M27 19 C35 18 35 27 25 27" fill="none" stroke="{cup[0]}" stroke-width="1.6" stroke-linecap="round"/>')
        b.append(f'  <path d="M5 16 C5 25 11 29 17 29 C23 29 29 25 29 16 Z" fill="{cup[0]}"/>')
        b.append(f'  <path d="M22 16 C23 23 20 28 17 29 C23 29 29 25 29 16 Z" fill="{cup[1]}"/>')
        b.append(f'  <path d="M5.6 20 Q17 23.5 28.4 20" fill="none" stroke="#5aae3a" stroke-width="2.4" stroke-linecap="round"/>')
        b.append(f'  <ellipse cx="17" cy="16" rx="12" ry="3.6" fill="#b5d457" stroke="{cup[2]}" stroke-width="2"/>')
        b.append(f'  <path d="M5 16 C5 25 11 29 17 29 C23 29 29 25 29 16" fill="none" stroke="{cup[2]}" stroke-width="2.4" stroke-linejoin="round"/>')
    elif shape == "flower":
        for i in range(6):
            a = 60 * i
            b.append(f'  <g transform="translate(18 17) rotate({a})"><ellipse cx="0" cy="-8" rx="5.5" ry="7" fill="{c[0]}" {o}/></g>')
        b.append(f'  <circle cx="18" cy="17" r="5" fill="#ffd140" stroke="#6b2d16" stroke-width="2"/>')
        b.append(f'  <circle cx="16.5" cy="15.5" r="1.5" fill="#fff0b3"/>')
    elif shape == "pear":
        b.append(f'  <path d="M18 7 Q24 8 23 16 Q30 21 27 28 Q23 33 18 33 Q13 33 9 28 Q6 21 13 16 Q12 8 18 7 Z" fill="{c[0]}" {o}/>')
        b.append(f'  <circle cx="13" cy="22" r="2.4" fill="{c[2]}"/>')
        b.append(f'  <path d="M18 7 L19 2" stroke="#6b4a22" stroke-width="2.4" stroke-linecap="round"/>')
        b.append(f'  <path d="M20 5 Q26 1 29 5 Q24 8 20 5 Z" fill="{LEAF[0]}" stroke="{LEAF[3]}" stroke-width="1.8"/>')
    elif shape == "bulb":
        b.append(f'  <path d="M18 4 Q20 10 26 14 Q32 20 28 27 Q24 32 18 32 Q12 32 8 27 Q4 20 10 14 Q16 10 18 4 Z" fill="{c[0]}" {o}/>')
        b.append(f'  <path d="M18 12 Q15 20 18 31 M18 12 Q22 20 23 30" fill="none" stroke="{c[1]}" stroke-width="1.8"/>')
    elif shape == "lemon":
        b.append(f'  <path d="M4 20 Q5 13 11 10 Q18 6 26 10 Q31 13 32 20 Q31 27 26 30 Q18 34 11 30 Q5 27 4 20 Z" fill="{c[0]}" {o}/>')
        b.append(f'  <path d="M10 15 Q14 11 19 11" fill="none" stroke="{c[2]}" stroke-width="2.6" stroke-linecap="round"/>')
        b.append(f'  <path d="M24 10 Q28 4 33 5 Q30 10 24 10 Z" fill="{LEAF[0]}" stroke="{LEAF[3]}" stroke-width="1.8"/>')
    write(f"hud/tickets/{kind}.svg", 36, 36, "\n".join(b) + "\n",
          f"The order note's picture of the wanted plant ({kind}).")


# ---------------------------------------------------------------- customers' faces

SKIN = [("#f6c9a0", "#e0a97c", "#8a5a38"), ("#e8b48a", "#cf9568", "#7a4a28"),
        ("#c98d60", "#a8703f", "#5a3418"), ("#8d5a3a", "#6f4228", "#3a2010")]
HAIR = ["#6b3f1e", "#2f2420", "#e0b040", "#b4502a", "#9a9a9a", "#3a2a5a", "#d98a3a"]
SHIRT = ["#4f9ed8", "#f25c54", "#f29c38", "#b78ae6", "#6cc13f", "#ff86b6", "#ffd45c"]

# (skin, hair colour, hair style, shirt, extra)
CUSTOMERS = [
    (0, 0, "bob", 0, ""), (1, 1, "short", 1, "beard"), (0, 2, "pony", 2, ""),
    (0, 3, "kid", 4, "freckles"), (2, 4, "bald", 5, "glasses"), (1, 5, "bun", 3, "glasses"),
    (3, 1, "curly", 6, ""), (0, 6, "short", 0, "hat"), (2, 1, "bob", 5, ""),
    (1, 0, "pony", 4, "freckles"), (3, 4, "bun", 2, "glasses"), (0, 1, "curly", 3, ""),
    (2, 2, "short", 6, "beard"), (1, 3, "bob", 1, "hat"),
]


def face(n, expr):
    skin, hair, style, shirt, extra = CUSTOMERS[n]
    s, h, sh = SKIN[skin], HAIR[hair], SHIRT[shirt]
    out = f'stroke="{s[2]}" stroke-width="2.4"'
    b = []
    # shoulders
    b.append(f'  <path d="M8 58 Q10 44 28 43 Q46 44 48 58 Z" fill="{sh}" stroke="#2f343b" stroke-width="2.4" stroke-linejoin="round"/>')
    # back hair
    if style in ("bob", "pony", "bun", "curly"):
        b.append(f'  <path d="M10 28 Q8 8 28 7 Q48 8 46 28 Q46 40 40 42 L16 42 Q10 40 10 28 Z" fill="{h}" stroke="#2a1a10" stroke-width="2.4"/>')
    if style == "pony":
        b.append(f'  <path d="M44 18 Q54 22 50 36 Q47 30 43 28 Z" fill="{h}" stroke="#2a1a10" stroke-width="2.4" stroke-linejoin="round"/>')
    if style == "bun":
        b.append(f'  <circle cx="28" cy="6" r="6.5" fill="{h}" stroke="#2a1a10" stroke-width="2.4"/>')
    # head
    b.append(f'  <circle cx="28" cy="26" r="15" fill="{s[0]}" {out}/>')
    b.append(f'  <path d="M33 39 A14 14 0 0 0 42 28" fill="none" stroke="{s[1]}" stroke-width="3"/>')
    # ears
    b.append(f'  <circle cx="13.5" cy="27" r="3" fill="{s[0]}" {out}/>')
    b.append(f'  <circle cx="42.5" cy="27" r="3" fill="{s[0]}" {out}/>')
    # front hair
    if style in ("bob", "pony", "bun"):
        b.append(f'  <path d="M13 24 Q14 11 28 11 Q41 11 43 22 Q34 20 29 14 Q24 21 13 24 Z" fill="{h}" stroke="#2a1a10" stroke-width="2" stroke-linejoin="round"/>')
    elif style == "short":
        b.append(f'  <path d="M13 22 Q13 10 28 10 Q43 10 43 22 Q38 16 28 16 Q18 16 13 22 Z" fill="{h}" stroke="#2a1a10" stroke-width="2" stroke-linejoin="round"/>')
    elif style == "kid":
        b.append(f'  <path d="M13 22 Q14 9 28 10 Q40 10 43 20 Q36 15 32 18 Q30 13 24 17 Q19 14 13 22 Z" fill="{h}" stroke="#2a1a10" stroke-width="2" stroke-linejoin="round"/>')
        b.append(f'  <path d="M28 10 Q30 4 34 5" fill="none" stroke="{h}" stroke-width="3" stroke-linecap="round"/>')
    elif style == "curly":
        for (x, y) in ((15, 18), (20, 13), (27, 11), (34, 12), (40, 17)):
            b.append(f'  <circle cx="{x}" cy="{y}" r="5" fill="{h}" stroke="#2a1a10" stroke-width="1.8"/>')
    elif style == "bald":
        b.append(f'  <path d="M13 28 Q12 20 15 18 M43 28 Q44 20 41 18" fill="none" stroke="{h}" stroke-width="4" stroke-linecap="round"/>')
        b.append(f'  <path d="M21 15 Q24 13 27 13" fill="none" stroke="#ffffff" stroke-width="2.4" stroke-linecap="round" opacity="0.6"/>')
    if extra == "hat":
        b.append(f'  <path d="M9 17 Q28 12 47 17 Q44 19 40 18 Q38 5 28 5 Q18 5 16 18 Q12 19 9 17 Z" fill="#e9c892" stroke="#6e4a22" stroke-width="2.4" stroke-linejoin="round"/>')
        b.append(f'  <path d="M17 14 Q28 11 39 14" fill="none" stroke="#f25c54" stroke-width="3"/>')
    # cheeks
    b.append(f'  <circle cx="19" cy="31" r="2.6" fill="#ff8a8a" opacity="0.45"/>')
    b.append(f'  <circle cx="37" cy="31" r="2.6" fill="#ff8a8a" opacity="0.45"/>')
    if extra == "freckles":
        for (x, y) in ((18, 28), (20, 29.5), (36, 28), (38, 29.5)):
            b.append(f'  <circle cx="{x}" cy="{y}" r="0.9" fill="{s[2]}" opacity="0.7"/>')
    # eyes
    brow = 0
    if expr in ("neutral", "smile"):
        for x in (22, 34):
            b.append(f'  <circle cx="{x}" cy="26" r="2.3" fill="#2f2420"/><circle cx="{x - 0.7}" cy="25.2" r="0.8" fill="#ffffff"/>')
    elif expr == "blink":
        b.append(f'  <path d="M19.5 26.5 Q22 28 24.5 26.5 M31.5 26.5 Q34 28 36.5 26.5" fill="none" stroke="#2f2420" stroke-width="2" stroke-linecap="round"/>')
    elif expr == "happy":
        b.append(f'  <path d="M19.5 27 Q22 23.5 24.5 27 M31.5 27 Q34 23.5 36.5 27" fill="none" stroke="#2f2420" stroke-width="2.2" stroke-linecap="round"/>')
    elif expr == "grin":
        brow = -2
        for x in (22, 34):
            b.append(f'  <circle cx="{x}" cy="25.5" r="2.6" fill="#2f2420"/><circle cx="{x - 0.8}" cy="24.6" r="0.9" fill="#ffffff"/>')
    if extra == "glasses":
        b.append(f'  <circle cx="22" cy="26" r="5" fill="none" stroke="#3d4350" stroke-width="1.8"/>'
                 f'<circle cx="34" cy="26" r="5" fill="none" stroke="#3d4350" stroke-width="1.8"/>'
                 f'<path d="M27 26 H29" stroke="#3d4350" stroke-width="1.8"/>')
    # brows
    b.append(f'  <path d="M19.5 {21 + brow} Q22 {19.5 + brow} 24.5 {21 + brow} M31.5 {21 + brow} Q34 {19.5 + brow} 36.5 {21 + brow}" '
             f'fill="none" stroke="{h if style != "bald" else "#6b4a32"}" stroke-width="1.8" stroke-linecap="round"/>')
    # mouth
    if expr in ("neutral", "blink"):
        b.append(f'  <path d="M24.5 33 Q28 35.5 31.5 33" fill="none" stroke="#8a3a2a" stroke-width="2" stroke-linecap="round"/>')
    elif expr == "smile":
        b.append(f'  <path d="M23 32.5 Q28 37.5 33 32.5" fill="none" stroke="#8a3a2a" stroke-width="2.2" stroke-linecap="round"/>')
    elif expr == "happy":
        b.append(f'  <path d="M23 32 Q28 39 33 32 Z" fill="#8a3a2a" stroke="#8a3a2a" stroke-width="1.6" stroke-linejoin="round"/>')
    elif expr == "grin":
        b.append(f'  <path d="M22.5 31.5 Q28 41 33.5 31.5 Z" fill="#8a3a2a" stroke="#5a2418" stroke-width="1.8" stroke-linejoin="round"/>')
        b.append(f'  <path d="M24.5 35 Q28 38 31.5 35" fill="#ff8a8a"/>')
    if extra == "beard":
        b.append(f'  <path d="M14 29 Q16 42 28 42 Q40 42 42 29 Q38 37 33 36 Q28 39 23 36 Q18 37 14 29 Z" fill="{h}" stroke="#2a1a10" stroke-width="2" stroke-linejoin="round"/>')
        if expr in ("happy", "grin"):
            b.append(f'  <path d="M24 35.5 Q28 39 32 35.5" fill="#8a3a2a"/>')
    write(f"customers/{n}/{expr}.svg", 56, 60, "\n".join(b) + "\n",
          f"Customer {n}, {expr}: a head-and-shoulders portrait for the order notes.")


def goal_bar_frames():
    # The goal bar's 33 frames: 0..17 fill up to the goal, 17..32 on to the expert goal in gold.
    for f in range(33):
        goal_w = min(f, 17) / 17 * 112
        expert_w = max(0, f - 17) / 15 * 112
        b = [f'  <rect x="2" y="2" width="116" height="16" rx="8" fill="#7a5b3a" stroke="{WOOD[3]}" stroke-width="2.4"/>']
        if goal_w > 0:
            b.append(f'  <rect x="4" y="4" width="{goal_w:.1f}" height="12" rx="6" fill="{LEAF[0]}"/>')
        if expert_w > 0:
            b.append(f'  <rect x="4" y="4" width="{expert_w:.1f}" height="12" rx="6" fill="{GOLD[0]}"/>')
        write(f"hud/progress/{f + 1:02d}.svg", 120, 20, "\n".join(b) + "\n",
              "A frame of the goal bar: the score's way to the goal, then to the expert goal.")


def main():
    goal_bar_frames()
    clockbase()
    startflag()
    expert_hint("clock1", False)
    expert_hint("clock2", True)
    tokenback()
    tokenbar()
    tokenframe()
    hlbar()
    bonusbutton("up", LILAC, GOLD, LILAC, comment="The armed bonus button: a gold ring around a lilac lotus.")
    bonusbutton("over", ("#cfa8f5", "#b78ae6", "#f0e4ff", "#4a2a78"), GOLD, LILAC,
                comment="The armed bonus button under the pointer: brighter.")
    bonusbutton("down", (LILAC[1], "#7a52a8", LILAC[0], LILAC[3]), GOLD, LILAC, dy=2,
                comment="The armed bonus button pressed: darker and lower.")
    bonusbutton("off", ("#d9d3cc", "#bfb8b0", "#f0ece7", "#5a544c"), ("#b0a89e", "#948c82", "#d6d0c8", "#4a443c"),
                ("#cfc8c0", "#b5ada4", "#ebe6e0", "#5a544c"),
                comment="The bonus button while the meter fills: a pale stone lotus.")
    bonus_hl()
    bonus_ready_frames()
    ticket_done_frames()
    colormatch_frames()
    paper()
    dialog()
    dialog_color()
    upgrade_paper()
    for kind, shape, c in PLANTS:
        icon(kind, shape, c)
    for n in range(len(CUSTOMERS)):
        for expr in ("neutral", "blink", "smile", "happy", "grin"):
            face(n, expr)


if __name__ == "__main__":
    main()
