#!/usr/bin/env python3
"""resultgen: draws the level's result dialogs and the tutorial's small boxes.

    resultgen.py <content/images folder> <images.txt section file>

Writes backgrounds/win.svg (the win dialog's tall board: wooden frame, cream board, a daisy
garland along the top and a lighter score panel), backgrounds/lose2.svg (the lose dialog's board
with a grey rain cloud on its crown), backgrounds/tutorial.svg (the small info box),
backgrounds/maren/win.svg and lose.svg (Maren at dialog size, drawn with marengen's figure:
cheering with both arms up, and slumped with a worried frown), misc/tryagain.svg (a seedling in a
little pot inside a circular "again" arrow), backgrounds/expert_label.svg and goal_label.svg
(rosettes: gold with a star for an expert win, leaf green with a tick for a goal win). The
section file gets their images.txt lines, and the intro card again under the name the tutorial's
dialog data uses. Rerun after a change and commit the output.
"""
import math
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "marengen"))
import marengen  # noqa: E402

FRAME, FRAME_S, FRAME_H, FRAME_O = "#c68a4c", "#a56b33", "#e8b47a", "#5c3714"
WOOD, WOOD_S, WOOD_H = "#b07a46", "#8a5a34", "#d9a66f"
BOARD, BOARD_S, BOARD_O = "#f6efd9", "#e3d8b8", "#6b5a3a"
PANEL, PANEL_O = "#fff8e6", "#c9b78e"
LEAF, LEAF_S, LEAF_O = "#6cc13f", "#4d9a2e", "#2b5e1d"
GOLD, GOLD_S, GOLD_H, GOLD_O = "#ffd140", "#e8b23a", "#fff0b3", "#7a5512"
PINK, PINK_S, PINK_H, PINK_O = "#ff86b6", "#e8639b", "#ffd0e3", "#8f2755"

SIZES = {
    "backgrounds/win": (500, 750),
    "backgrounds/lose2": (540, 520),
    "backgrounds/tutorial": (380, 130),
    "backgrounds/maren/win": (250, 400),
    "backgrounds/maren/lose": (250, 400),
    "misc/tryagain": (130, 130),
    "backgrounds/expert_label": (160, 190),
    "backgrounds/goal_label": (160, 190),
}


def svg(name, body, note):
    w, h = SIZES[name]
    return (f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {w} {h}" width="{w}" '
            f'height="{h}">\n<!-- {note} -->\n{body}\n</svg>\n')


def daisy(x, y, scale, petal="#ffffff", centre="#ffd95a"):
    petals = "".join(
        f'<ellipse cx="{math.sin(math.radians(a)) * 18:.1f}" cy="{-math.cos(math.radians(a)) * 18:.1f}" '
        f'rx="9" ry="14" transform="rotate({a} {math.sin(math.radians(a)) * 18:.1f} '
        f'{-math.cos(math.radians(a)) * 18:.1f})"/>' for a in range(0, 360, 45))
    return (f'<g transform="translate({x} {y}) scale({scale})"><g fill="{petal}" stroke="#7a6a8a" '
            f'stroke-width="3">{petals}</g><circle r="11" fill="{centre}" stroke="#c98a12" '
            f'stroke-width="3"/></g>')


def leaf(x, y, angle, size=1.0):
    return (f'<g transform="translate({x} {y}) rotate({angle}) scale({size})">'
            f'<path d="M0 0 Q10 -16 28 -6 Q12 8 0 0 Z" fill="{LEAF}" stroke="{LEAF_O}" '
            f'stroke-width="3" stroke-linejoin="round"/><path d="M4 -1 Q14 -6 22 -5" fill="none" '
            f'stroke="#b4ec7e" stroke-width="2" stroke-linecap="round"/></g>')


def board(w, h, r=26):
    """The modal card's board: shadow, wooden frame with its shade and highlight, cream face."""
    f = [f'<g stroke-linejoin="round">',
         f'<rect x="10" y="14" width="{w - 14}" height="{h - 16}" rx="{r}" fill="#4a2a14" '
         f'opacity="0.25"/>',
         f'<rect x="4" y="4" width="{w - 14}" height="{h - 16}" rx="{r}" fill="{WOOD}" '
         f'stroke="#4a2a14" stroke-width="3"/>',
         f'<path d="M {w - 26} 28 L {w - 26} {h - 40} Q {w - 26} {h - 26} {w - 40} {h - 26} '
         f'L 30 {h - 26} L 30 {h - 34} L {w - 44} {h - 34} Q {w - 34} {h - 34} {w - 34} {h - 44} '
         f'L {w - 34} 28 Z" fill="{WOOD_S}"/>',
         f'<path d="M 26 22 Q 28 14 42 14 L {w - 54} 14" fill="none" stroke="{WOOD_H}" '
         f'stroke-width="5" stroke-linecap="round"/>',
         f'<rect x="22" y="24" width="{w - 50}" height="{h - 56}" rx="{r - 8}" fill="{BOARD}" '
         f'stroke="{BOARD_O}" stroke-width="3"/>',
         f'<path d="M {w - 28} 40 L {w - 28} {h - 44} Q {w - 28} {h - 36} {w - 40} {h - 36} '
         f'L 40 {h - 36} L 40 {h - 42} L {w - 44} {h - 42} Q {w - 36} {h - 42} {w - 36} {h - 52} '
         f'L {w - 36} 40 Z" fill="{BOARD_S}"/>',
         f'<g fill="{BOARD_O}"><circle cx="24" cy="18" r="4"/><circle cx="{w - 26}" cy="18" r="4"/>'
         f'<circle cx="24" cy="{h - 28}" r="4"/><circle cx="{w - 26}" cy="{h - 28}" r="4"/></g>',
         '</g>']
    return "\n".join(f)


def win_board():
    w, h = SIZES["backgrounds/win"]
    s = [board(w, h)]
    # The score panel in the middle, where the result's lines are counted up.
    s.append(f'<rect x="52" y="178" width="{w - 110}" height="372" rx="14" fill="{PANEL}" '
             f'stroke="{PANEL_O}" stroke-width="2.4"/>')
    for i in range(1, 5):
        y = 178 + i * 74
        s.append(f'<path d="M 72 {y} H {w - 78}" stroke="{BOARD_S}" stroke-width="2" '
                 f'stroke-dasharray="2 8" stroke-linecap="round"/>')
    # A garland of leaves and daisies along the crown.
    s.append(f'<path d="M 40 30 Q {w / 2 - 7} 92 {w - 54} 30" fill="none" stroke="{LEAF_S}" '
             f'stroke-width="4" stroke-linecap="round"/>')
    for i in range(9):
        t = (i + 0.5) / 9
        x = 40 + t * (w - 94)
        y = 30 + 124 * t * (1 - t)
        s.append(leaf(x, y, -30 + 60 * t + (180 if i % 2 else 0), 0.8))
    for t, k in ((0.12, 0.55), (0.31, 0.7), (0.5, 0.85), (0.69, 0.7), (0.88, 0.55)):
        x = 40 + t * (w - 94)
        y = 34 + 124 * t * (1 - t)
        centre = GOLD if k == 0.85 else "#ffd95a"
        petal = PINK_H if k == 0.7 else "#ffffff"
        s.append(daisy(x, y, k, petal, centre))
    # A sprig on the bottom corner.
    s.append(daisy(w - 46, h - 42, 0.6))
    s.append(daisy(38, h - 44, 0.45, PINK_H))
    return svg("backgrounds/win", "\n".join(s), "The win dialog's tall board: a garland of "
               "daisies on the crown and a lighter panel for the result's lines.")


def lose_board():
    w, h = SIZES["backgrounds/lose2"]
    s = [board(w, h)]
    s.append(f'<rect x="50" y="160" width="{w - 108}" height="206" rx="14" fill="{PANEL}" '
             f'stroke="{PANEL_O}" stroke-width="2.4"/>')
    # A small rain cloud over the crown, drops falling on a drooping leaf sprig.
    cx = w - 110
    s.append(f'<g transform="translate({cx} 40)">'
             f'<g stroke="#4f7fb8" stroke-width="3" stroke-linecap="round">'
             f'<path d="M -22 30 l -4 12"/><path d="M 0 34 l -4 12"/><path d="M 22 30 l -4 12"/></g>'
             f'<path d="M -44 18 Q -50 -4 -28 -6 Q -22 -26 2 -22 Q 20 -34 34 -14 Q 54 -12 50 10 '
             f'Q 50 24 32 24 L -32 24 Q -46 24 -44 18 Z" fill="#d9dde3" stroke="#3d4350" '
             f'stroke-width="3" stroke-linejoin="round"/>'
             f'<path d="M -30 4 Q -26 -8 -14 -8" fill="none" stroke="#ffffff" stroke-width="3" '
             f'stroke-linecap="round"/></g>')
    s.append(leaf(60, 52, 40, 0.9))
    s.append(leaf(62, 54, 140, 0.8))
    s.append(daisy(66, 50, 0.5, "#ffffff"))
    return svg("backgrounds/lose2", "\n".join(s), "The lose dialog's board: a rain cloud on "
               "its crown and a panel for the result's lines.")


def info_box():
    w, h = SIZES["backgrounds/tutorial"]
    s = [f'<rect x="6" y="8" width="{w - 8}" height="{h - 10}" rx="16" fill="#4a2a14" '
         f'opacity="0.25"/>',
         f'<rect x="2" y="2" width="{w - 8}" height="{h - 10}" rx="16" fill="{WOOD}" '
         f'stroke="#4a2a14" stroke-width="3"/>',
         f'<rect x="12" y="12" width="{w - 28}" height="{h - 30}" rx="10" fill="{PANEL}" '
         f'stroke="{BOARD_O}" stroke-width="2.4"/>',
         f'<path d="M 16 7 L {w - 30} 7" stroke="{WOOD_H}" stroke-width="3" '
         f'stroke-linecap="round"/>']
    return svg("backgrounds/tutorial", "\n".join(s), "The tutorial's small message box.")


def maren(name, pose, note):
    w, h = SIZES[name]
    k = 2.15
    body = marengen.figure(dict(pose, name=note))
    inner = body.split("\n", 1)[1].rsplit("</svg>", 1)[0]
    # Keep one outline weight at dialog size: thin lines shrink back to their weight, limbs keep
    # their girth with an outline of that weight round them.
    def weight(m):
        width = float(m.group(1))
        width = width - 6 + 6 / k if width >= 10 else width / k if width <= 4 else width
        return 'stroke-width="%.2f"' % width
    inner = re.sub(r'stroke-width="([\d.]+)"', weight, inner)
    dx = (w - marengen.W * k) / 2 / k
    return svg(name, f'<g transform="scale({k}) translate({dx:.2f} 2)">{inner}</g>',
               f"Maren in the result dialog: {note}.")


def try_again():
    w, h = SIZES["misc/tryagain"]
    c = w / 2
    s = []
    # The circular arrow, three quarters round, its head pointing on.
    r = 52
    a0, a1 = math.radians(-60), math.radians(220)
    x0, y0 = c + r * math.cos(a0), c + r * math.sin(a0)
    x1, y1 = c + r * math.cos(a1), c + r * math.sin(a1)
    arc = f"M {x0:.1f} {y0:.1f} A {r} {r} 0 1 1 {x1:.1f} {y1:.1f}"
    s.append(f'<path d="{arc}" fill="none" stroke="{LEAF_O}" stroke-width="16" '
             f'stroke-linecap="round"/>')
    s.append(f'<path d="{arc}" fill="none" stroke="{LEAF}" stroke-width="10" '
             f'stroke-linecap="round"/>')
    hx, hy = x0, y0
    s.append(f'<path d="M {hx - 4:.1f} {hy - 18:.1f} L {hx + 18:.1f} {hy + 2:.1f} '
             f'L {hx - 10:.1f} {hy + 10:.1f} Z" fill="{LEAF}" stroke="{LEAF_O}" stroke-width="3" '
             f'stroke-linejoin="round"/>')
    # The seedling in its little pot.
    s.append(f'<ellipse cx="{c}" cy="{c + 36}" rx="24" ry="5" fill="#4a2a14" fill-opacity="0.25"/>')
    s.append(f'<path d="M {c - 20} {c + 8} L {c - 14} {c + 36} L {c + 14} {c + 36} L {c + 20} '
             f'{c + 8} Z" fill="#d8703e" stroke="#6b2d16" stroke-width="3" stroke-linejoin="round"/>')
    s.append(f'<path d="M {c + 8} {c + 12} L {c + 4} {c + 34} L {c + 13} {c + 34} L {c + 17} '
             f'{c + 12} Z" fill="#b9552b"/>')
    s.append(f'<rect x="{c - 23}" y="{c + 2}" width="46" height="10" rx="3" fill="#d8703e" '
             f'stroke="#6b2d16" stroke-width="3"/>')
    s.append(f'<path d="M {c} {c + 2} Q {c - 2} {c - 14} {c + 1} {c - 22}" fill="none" '
             f'stroke="{LEAF_O}" stroke-width="3" stroke-linecap="round"/>')
    s.append(leaf(c + 1, c - 16, -20, 0.9))
    s.append(leaf(c, c - 12, 200, 0.8))
    return svg("misc/tryagain", "\n".join(s), "A seedling inside a circular arrow: try the "
               "level again.")


def rosette(name, face, face_s, face_h, face_o, mark, note):
    w, h = SIZES[name]
    c, cy = w / 2, 74
    s = []
    # Two ribbon tails behind.
    for side in (-1, 1):
        x = c + side * 24
        s.append(f'<path d="M {c + side * 6} {cy + 30} L {x + side * 18} {h - 8} L {x} {h - 26} '
                 f'L {x - side * 14} {h - 10} L {c - side * 14} {cy + 34} Z" fill="{PINK}" '
                 f'stroke="{PINK_O}" stroke-width="3" stroke-linejoin="round"/>')
    # The scalloped rim.
    pts = []
    for i in range(48):
        a = 2 * math.pi * i / 48
        r = 66 if i % 2 == 0 else 58
        pts.append(f"{c + r * math.cos(a):.1f} {cy + r * math.sin(a):.1f}")
    s.append(f'<path d="M {" L ".join(pts)} Z" fill="{face_s}" stroke="{face_o}" stroke-width="3" '
             f'stroke-linejoin="round"/>')
    s.append(f'<circle cx="{c}" cy="{cy}" r="48" fill="{face}" stroke="{face_o}" stroke-width="3"/>')
    s.append(f'<path d="M {c - 30} {cy - 20} Q {c - 18} {cy - 38} {c + 4} {cy - 40}" fill="none" '
             f'stroke="{face_h}" stroke-width="5" stroke-linecap="round"/>')
    s.append(f'<circle cx="{c}" cy="{cy}" r="38" fill="none" stroke="{face_o}" stroke-width="2" '
             f'stroke-dasharray="4 6" opacity="0.6"/>')
    s.append(mark(c, cy))
    return svg(name, "\n".join(s), note)


def star(c, cy):
    pts = []
    for i in range(10):
        a = -math.pi / 2 + math.pi * i / 5
        r = 30 if i % 2 == 0 else 13
        pts.append(f"{c + r * math.cos(a):.1f} {cy + 2 + r * math.sin(a):.1f}")
    return (f'<path d="M {" L ".join(pts)} Z" fill="#ffffff" stroke="{GOLD_O}" stroke-width="3" '
            f'stroke-linejoin="round"/><path d="M {c - 8} {cy - 6} L {c - 3} {cy - 16}" '
            f'stroke="{GOLD_H}" stroke-width="3" stroke-linecap="round"/>')


def tick(c, cy):
    d = f"M {c - 22} {cy + 2} L {c - 6} {cy + 18} L {c + 24} {cy - 16}"
    return (f'<path d="{d}" fill="none" stroke="{LEAF_O}" stroke-width="15" stroke-linecap="round" '
            f'stroke-linejoin="round"/><path d="{d}" fill="none" stroke="#ffffff" '
            f'stroke-width="9" stroke-linecap="round" stroke-linejoin="round"/>')


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    images, listing = sys.argv[1], sys.argv[2]
    drawings = {
        "backgrounds/win": win_board(),
        "backgrounds/lose2": lose_board(),
        "backgrounds/tutorial": info_box(),
        "backgrounds/maren/win": maren("backgrounds/maren/win", {
            "view": "front", "bob": -6, "larm": (-150, -20), "rarm": (150, 20),
            "lleg": (8, 0), "rleg": (-8, 0), "lift": (4, 4),
            "face": {"eyes": "happy", "mouth": "open", "blush": True}}, "cheering"),
        "backgrounds/maren/lose": maren("backgrounds/maren/lose", {
            "view": "front", "arms_front": True, "larm": (-10, 100), "rarm": (10, -100),
            "tilt": -6, "bob": 2, "face": {"mouth": "frown", "brows": "worried"}},
            "sad, hands clasped"),
        "misc/tryagain": try_again(),
        "backgrounds/expert_label": rosette("backgrounds/expert_label", GOLD, GOLD_S, GOLD_H,
                                            GOLD_O, star, "The expert win's gold rosette."),
        "backgrounds/goal_label": rosette("backgrounds/goal_label", LEAF, LEAF_S, "#b4ec7e",
                                          LEAF_O, tick, "The goal win's green rosette."),
    }
    lines = ["# Result dialogs, the tutorial's boxes, Maren at dialog size and the win rosettes "
             "(tools/content/resultgen)",
             "image backgrounds/dialogintro popups/intro_card.svg 720x480"]
    for name, text in drawings.items():
        path = os.path.join(images, name + ".svg")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        w, h = SIZES[name]
        lines.append(f"image {name} {name}.svg {w}x{h}")
    with open(listing, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
