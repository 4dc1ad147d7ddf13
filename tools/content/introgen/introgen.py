#!/usr/bin/env python3
"""introgen: draws the level intro dialog's pictures and Maren's two faces.

    introgen.py <content/images folder> <images.txt section file>

Writes introlevel/lvl1..50.svg (a framed scene of the level's venue: its sky and ground, the
pots and flowers that the level asks for, growing busier through the venue, and on the four
disaster levels what is coming: rain, wind, the dog, the barbecue) and introlevel/marenface1.svg
/ marenface2.svg (Maren's head and shoulders, drawn with marengen's head at portrait size:
a warm smile, and a bright open-mouthed grin). The section file gets the images.txt lines: each
picture is a frame map of its own, "introlevel/lvl<N>" with the one frame "card" (placed for the
intro card: the game puts it 512 px left of and 399 px above the card's centre), so that a level's
load hands the device only the card it shows; the faces are images.
Rerun after a change and commit the output.
"""
import math
import os
import random
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "marengen"))
import marengen  # noqa: E402

PW, PH = 280, 190
# Where a picture's top-left corner lands: card centre (512, 384) + (-512, -399) is the sprite's
# position; the picture sits at (182, 214) on the screen.
REGX, REGY = -182, -229
FACE = 160

VENUES = {
    1: dict(sky="#cfeaf2", ground="#a8d66f", ground_s="#8cc259", ground_o="#3f6b22",
            pot="#d8703e", pot_s="#b9552b", pot_h="#f4a272", pot_o="#6b2d16",
            flower="#ff86b6", flower_s="#e8639b", flower_o="#8f2755", far="#c8ea96"),
    2: dict(sky="#cfeaf2", ground="#e9c892", ground_s="#c9a16a", ground_o="#6e4a22",
            pot="#4f9ed8", pot_s="#3a7db8", pot_h="#a6d4f5", pot_o="#1d4770",
            flower="#ff8a6b", flower_s="#e0664a", flower_o="#8a2f1d", far="#4f9ed8"),
    3: dict(sky="#fbe9d2", ground="#b7bcc4", ground_s="#959ba6", ground_o="#3d4350",
            pot="#9aa7b3", pot_s="#7a8794", pot_h="#d0d8df", pot_o="#36414d",
            flower="#f25c54", flower_s="#cc3f3a", flower_o="#7d1f1c", far="#e8b59a"),
    4: dict(sky="#fbe1c2", ground="#c9c46a", ground_s="#aaa54c", ground_o="#5a5420",
            pot="#f29c38", pot_s="#d27c1f", pot_h="#ffd08f", pot_o="#7a3f0c",
            flower="#d9473b", flower_s="#b32f26", flower_o="#6b1712", far="#e4df98"),
    5: dict(sky="#3f3a6b", ground="#6fa86b", ground_s="#55894f", ground_o="#22422a",
            pot="#ffd45c", pot_s="#e8b23a", pot_h="#fff0b3", pot_o="#7a5512",
            flower="#b78ae6", flower_s="#9468c7", flower_o="#4a2a78", far="#5a4f86"),
}
FLOWER_TONES = [("#ff86b6", "#e8639b", "#8f2755"), ("#ffd140", "#e8b23a", "#7a5512"),
                ("#b78ae6", "#9468c7", "#4a2a78"), ("#ff8a6b", "#e0664a", "#8a2f1d"),
                ("#f25c54", "#cc3f3a", "#7d1f1c"), ("#fff8e6", "#ecd89a", "#6e4a22")]
LEAF, LEAF_S, LEAF_O = "#6cc13f", "#4d9a2e", "#2b5e1d"
FRAME, FRAME_S, FRAME_H, FRAME_O = "#c68a4c", "#a56b33", "#e8b47a", "#5c3714"


def pot(x, y, w, v):
    """A pot with its foot centre at (x, y)."""
    h = w * 0.9
    top, rim = y - h, w * 0.18
    s = [f'<ellipse cx="{x}" cy="{y + 2}" rx="{w * 0.55:.1f}" ry="{w * 0.12:.1f}" '
         f'fill="#4a2a14" fill-opacity="0.25"/>']
    s.append(f'<path d="M{x - w * 0.42:.1f} {top + rim:.1f} L{x - w * 0.32:.1f} {y} '
             f'L{x + w * 0.32:.1f} {y} L{x + w * 0.42:.1f} {top + rim:.1f} Z" fill="{v["pot"]}" '
             f'stroke="{v["pot_o"]}" stroke-width="3" stroke-linejoin="round"/>')
    s.append(f'<path d="M{x + w * 0.14:.1f} {top + rim:.1f} L{x + w * 0.42:.1f} {top + rim:.1f} '
             f'L{x + w * 0.32:.1f} {y - 1.5:.1f} L{x + w * 0.1:.1f} {y - 1.5:.1f} Z" '
             f'fill="{v["pot_s"]}"/>')
    s.append(f'<rect x="{x - w * 0.5:.1f}" y="{top:.1f}" width="{w:.1f}" height="{rim:.1f}" '
             f'rx="3" fill="{v["pot"]}" stroke="{v["pot_o"]}" stroke-width="3"/>')
    s.append(f'<rect x="{x - w * 0.4:.1f}" y="{top + 3:.1f}" width="{w * 0.22:.1f}" height="3" '
             f'rx="1.5" fill="{v["pot_h"]}"/>')
    return "".join(s), top


def flower(x, y, size, tones, stage):
    """A stem from (x, y) up, leaves, and at stage 2 a flower."""
    f, fs, fo = tones
    top = y - size
    s = [f'<path d="M{x} {y} Q{x - 4} {y - size * 0.5:.1f} {x} {top:.1f}" fill="none" '
         f'stroke="{LEAF_O}" stroke-width="6" stroke-linecap="round"/>',
         f'<path d="M{x} {y} Q{x - 4} {y - size * 0.5:.1f} {x} {top:.1f}" fill="none" '
         f'stroke="{LEAF}" stroke-width="2.6" stroke-linecap="round"/>']
    for side, dy in ((-1, 0.35), (1, 0.55)):
        ly = y - size * dy
        s.append(f'<path d="M{x} {ly:.1f} Q{x + side * 16} {ly - 12:.1f} {x + side * 22} '
                 f'{ly - 4:.1f} Q{x + side * 12} {ly + 4:.1f} {x} {ly:.1f} Z" fill="{LEAF}" '
                 f'stroke="{LEAF_O}" stroke-width="2.4" stroke-linejoin="round"/>')
    if stage >= 2:
        r = size * 0.2
        for i in range(7):
            a = math.pi * 2 * i / 7 - math.pi / 2
            px, py = x + math.cos(a) * r, top + math.sin(a) * r
            fill = fs if py > top + r * 0.3 else f
            s.append(f'<ellipse cx="{px:.1f}" cy="{py:.1f}" rx="{r * 0.62:.1f}" '
                     f'ry="{r * 0.48:.1f}" transform="rotate({math.degrees(a):.0f} {px:.1f} '
                     f'{py:.1f})" fill="{fill}" stroke="{fo}" stroke-width="2"/>')
        s.append(f'<circle cx="{x}" cy="{top:.1f}" r="{r * 0.55:.1f}" fill="#ffd140" '
                 f'stroke="#7a5512" stroke-width="2"/>')
    elif stage == 1:
        s.append(f'<ellipse cx="{x}" cy="{top:.1f}" rx="5" ry="7" fill="{f}" stroke="{fo}" '
                 f'stroke-width="2"/>')
    return "".join(s)


def rain():
    s = ['<g stroke="#5a6b7d" stroke-width="3" stroke-linejoin="round">',
         '<path d="M150 58 Q150 34 176 36 Q186 14 214 22 Q234 8 250 30 Q272 30 268 56 Z" '
         'fill="#d9dde3"/>', '<path d="M40 66 Q42 46 64 48 Q76 30 98 40 Q118 36 116 66 Z" '
         'fill="#c4cad3"/>', '</g>', '<g stroke="#4f9ed8" stroke-width="3" stroke-linecap="round">']
    for i in range(14):
        x = 50 + i * 16
        y = 70 + (i * 23) % 40
        s.append(f'<path d="M{x} {y} l-5 12"/>')
    s.append("</g>")
    return "".join(s)


def wind():
    s = ['<g fill="none" stroke="#fff8e6" stroke-width="4" stroke-linecap="round">']
    for y, x in ((40, 30), (70, 110), (100, 40)):
        s.append(f'<path d="M{x} {y} q60 -14 110 0 q24 8 14 -12 q-8 -12 -20 0"/>')
    s.append("</g>")
    for x, y, a in ((210, 50, 30), (240, 90, -20), (180, 120, 60)):
        s.append(f'<path d="M{x} {y} q10 -10 20 0 q-10 10 -20 0 Z" fill="{LEAF}" '
                 f'stroke="{LEAF_O}" stroke-width="2" transform="rotate({a} {x} {y})"/>')
    return "".join(s)


def dog():
    o = "#5c3714"
    return (f'<g stroke="{o}" stroke-width="3" stroke-linejoin="round" stroke-linecap="round">'
            f'<ellipse cx="226" cy="176" rx="34" ry="5" fill="#4a2a14" fill-opacity="0.25" '
            f'stroke="none"/>'
            f'<path d="M196 150 q-10 -6 -12 -18" fill="none"/>'
            f'<rect x="198" y="140" width="52" height="26" rx="13" fill="#e8b47a"/>'
            f'<path d="M204 160 v16 M216 162 v14 M234 162 v14 M246 160 v16" fill="none"/>'
            f'<circle cx="252" cy="132" r="16" fill="#e8b47a"/>'
            f'<path d="M244 120 q-8 2 -8 16 q6 -2 10 -8 Z" fill="#a56b33"/>'
            f'<ellipse cx="266" cy="136" rx="7" ry="5" fill="#e8b47a"/>'
            f'<circle cx="271" cy="134" r="2.6" fill="#2e2a4a" stroke="none"/>'
            f'<circle cx="254" cy="128" r="2.4" fill="#2e2a4a" stroke="none"/></g>')


def grill():
    o = "#36414d"
    s = [f'<g stroke="{o}" stroke-width="3" stroke-linejoin="round">',
         '<ellipse cx="222" cy="182" rx="38" ry="5" fill="#4a2a14" fill-opacity="0.25" '
         'stroke="none"/>',
         f'<path d="M200 150 L192 182 M244 150 L252 182" fill="none"/>',
         '<path d="M190 128 L254 128 Q252 156 222 156 Q192 156 190 128 Z" fill="#3d4350"/>',
         '<rect x="186" y="122" width="72" height="8" rx="3" fill="#959ba6"/></g>']
    for x, h in ((204, 26), (220, 36), (236, 28)):
        s.append(f'<path d="M{x - 8} 122 Q{x - 6} {122 - h * 0.6:.0f} {x} {122 - h} '
                 f'Q{x + 6} {122 - h * 0.6:.0f} {x + 8} 122 Z" fill="#f29c38" stroke="#cc3f3a" '
                 f'stroke-width="2.4"/>')
        s.append(f'<path d="M{x - 3} 122 Q{x} {122 - h * 0.4:.0f} {x + 3} 122 Z" fill="#ffd45c"/>')
    return "".join(s)


def lanterns():
    s = ['<path d="M0 30 Q70 56 140 34 Q210 56 280 30" fill="none" stroke="#22422a" '
         'stroke-width="2"/>']
    for x in (36, 104, 176, 244):
        y = 44 if x in (36, 244) else 46
        s.append(f'<ellipse cx="{x}" cy="{y}" rx="7" ry="9" fill="#ffd45c" stroke="#7a5512" '
                 f'stroke-width="2"/>')
    return "".join(s)


def seaside(level, horizon):
    """Venue 2 behind the decking: the sea with a sail and the rope railing along the boards."""
    boat = 90 + (level * 53) % 120
    out = [f'<rect x="0" y="{horizon - 26}" width="{PW}" height="{PH}" fill="#4f9ed8"/>',
           f'<rect x="0" y="{horizon - 26}" width="{PW}" height="5" fill="#3a7db8"/>',
           f'<path d="M30 {horizon - 8} q6 -4 12 0 q6 4 12 0 M200 {horizon - 14} q6 -4 12 0 '
           f'q6 4 12 0" fill="none" stroke="#a6d4f5" stroke-width="2.4" stroke-linecap="round"/>',
           f'<g stroke="#1d4770" stroke-width="2.4" stroke-linejoin="round">'
           f'<path d="M{boat - 18} {horizon - 12} H{boat + 18} L{boat + 12} {horizon - 4} '
           f'H{boat - 12} Z" fill="#ff8a6b"/>'
           f'<path d="M{boat} {horizon - 14} V{horizon - 46} L{boat + 16} {horizon - 14} Z" '
           f'fill="#ffffff"/></g>']
    top, foot = horizon - 6, horizon + 22
    out.append(f'<path d="M0 {top + 8} Q35 {top + 16} 70 {top + 8} Q105 {top + 16} 140 {top + 8} '
               f'Q175 {top + 16} 210 {top + 8} Q245 {top + 16} 280 {top + 8}" fill="none" '
               f'stroke="#6e4a22" stroke-width="6"/>')
    out.append(f'<path d="M0 {top + 8} Q35 {top + 16} 70 {top + 8} Q105 {top + 16} 140 {top + 8} '
               f'Q175 {top + 16} 210 {top + 8} Q245 {top + 16} 280 {top + 8}" fill="none" '
               f'stroke="#e0b870" stroke-width="3"/>')
    for x in (0, 70, 140, 210, 280):
        out.append(f'<rect x="{x - 5}" y="{top}" width="10" height="{foot - top}" rx="2" '
                   f'fill="#fff8e6" stroke="#6e4a22" stroke-width="2.4"/>')
    return "".join(out)


def rooftop(level, horizon):
    """Venue 3 behind the slate: a row of towers with windows over the brick parapet."""
    rnd = random.Random(100 + level)
    tones = ["#d9dde3", "#b7bcc4", "#e8b59a", "#f6efd9"]
    out, x = [], -6
    while x < PW:
        w = rnd.randint(34, 52)
        top = rnd.randint(44, 84)
        out.append(f'<rect x="{x}" y="{top}" width="{w}" height="{PH}" fill="{rnd.choice(tones)}" '
                   f'stroke="#3d4350" stroke-width="2.4"/>')
        for wy in range(top + 8, horizon, 16):
            for wx in range(x + 7, x + w - 10, 14):
                lit = rnd.random() < 0.25
                out.append(f'<rect x="{wx}" y="{wy}" width="7" height="9" rx="1" '
                           f'fill="{"#fff3c4" if lit else "#cfe3ec"}" stroke="#3d4350" '
                           f'stroke-width="1.4"/>')
        x += w + rnd.randint(2, 8)
    out.append(f'<rect x="0" y="{horizon + 2}" width="{PW}" height="{PH}" fill="#e8b59a" '
               f'stroke="#7d1f1c" stroke-width="2.4"/>')
    out.append(f'<rect x="-2" y="{horizon - 2}" width="{PW + 4}" height="6" rx="2" '
               f'fill="#d9dde3" stroke="#3d4350" stroke-width="2.4"/>')
    return "".join(out)


# Venues whose backdrop is more than far hills.
BACKDROPS = {2: seaside, 3: rooftop}


# Pictures the game shows on another level's card, both ways (the game's own table of swaps, in
# game/stage/KIntroDialog.cpp): each is drawn for the level whose card shows it, so a change
# there is made here too.
PICTURE_SWAPS = ((10, 13), (14, 17), (16, 27))


def card_level(number):
    """The level whose intro card shows picture number."""
    for a, b in PICTURE_SWAPS:
        if number in (a, b):
            return b if number == a else a
    return number


def picture(level, number):
    """Picture number, drawn for the level whose card shows it."""
    venue = (level - 1) // 10 + 1
    k = (level - 1) % 10
    v = VENUES[venue]
    rnd = random.Random(level)
    horizon = 110
    s = [f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {PW} {PH}" width="{PW}" '
         f'height="{PH}">',
         f'<!-- Intro picture of level {level} (venue {venue}). -->' if number == level else
         f'<!-- Intro picture {number}, which the intro card of level {level} shows '
         f'(venue {venue}). -->',
         '<defs><clipPath id="c"><rect x="8" y="8" width="264" height="174" rx="10"/>'
         '</clipPath></defs>', '<g clip-path="url(#c)">',
         f'<rect x="0" y="0" width="{PW}" height="{PH}" fill="{v["sky"]}"/>']
    if venue == 5:
        for _ in range(12):
            s.append(f'<circle cx="{rnd.uniform(14, 266):.0f}" cy="{rnd.uniform(12, 80):.0f}" '
                     f'r="1.6" fill="#fff6cf"/>')
        s.append(lanterns())
    else:
        sx = 60 + (level * 37) % 170
        s.append(f'<circle cx="{sx}" cy="38" r="16" fill="#ffe27a" stroke="#e8b23a" '
                 f'stroke-width="3"/>')
    if venue in BACKDROPS:
        s.append(BACKDROPS[venue](level, horizon))
    else:
        s.append(f'<path d="M0 {horizon} Q70 {horizon - 22} 140 {horizon - 6} Q210 '
                 f'{horizon - 24} 280 {horizon - 4} L280 {PH} L0 {PH} Z" fill="{v["far"]}" '
                 f'stroke="{v["ground_s"]}" stroke-width="2.4"/>')
    s.append(f'<path d="M0 {horizon + 18} Q140 {horizon + 6} 280 {horizon + 16} L280 {PH} '
             f'L0 {PH} Z" fill="{v["ground"]}" stroke="{v["ground_o"]}" stroke-width="3"/>')
    s.append(f'<path d="M20 {horizon + 40} q30 -6 60 0 M170 {horizon + 52} q34 -6 70 0" '
             f'fill="none" stroke="{v["ground_s"]}" stroke-width="3" stroke-linecap="round"/>')
    if level == 3:
        s.append(rain())
    elif level == 12:
        s.append(wind())
    count = 1 + k % 3 + (1 if k >= 6 else 0)
    if level in (22, 42):
        count = min(count, 2)
    xs = [60 + i * (150 / max(1, count - 1)) for i in range(count)] if count > 1 else [100]
    if level in (22, 42):
        xs = [50 + i * 70 for i in range(count)]
    for i, x in enumerate(xs):
        w = 40 if count < 4 else 34
        body, top = pot(round(x), 176, w, v)
        s.append(body)
        stage = 2 if (k + i) % 3 != 0 or k >= 5 else 1
        tones = FLOWER_TONES[(level + i) % len(FLOWER_TONES)]
        if i == 0:
            tones = (v["flower"], v["flower_s"], v["flower_o"])
        s.append(flower(round(x), round(top + 4), 40 + (k % 4) * 6, tones, stage))
    if level == 22:
        s.append(dog())
    elif level == 42:
        s.append(grill())
    s.append("</g>")
    s.append(f'<rect x="5" y="5" width="270" height="180" rx="12" fill="none" stroke="{FRAME_O}" '
             f'stroke-width="9"/>')
    s.append(f'<rect x="5" y="5" width="270" height="180" rx="12" fill="none" stroke="{FRAME}" '
             f'stroke-width="5"/>')
    s.append(f'<path d="M12 10 H150" stroke="{FRAME_H}" stroke-width="2" stroke-linecap="round"/>')
    s.append("</svg>\n")
    return "\n".join(s)


def portrait(face):
    """Maren's head and shoulders: marengen's head, 2.6 times its figure size."""
    k = 2.6
    cx, cy = FACE / 2 / k, 58 / k
    head = marengen.head_front(cx, cy, face, 0)
    # Keep one outline weight at portrait size.
    head = re.sub(r'stroke-width="([\d.]+)"', lambda m: 'stroke-width="%.2f"' % (
        float(m.group(1)) / k), head)
    o = marengen.OUT
    body = (f'<path d="M14 160 Q16 118 52 112 L108 112 Q144 118 146 160 Z" '
            f'fill="{marengen.SHIRT}" stroke="{o}" stroke-width="3" stroke-linejoin="round"/>'
            f'<path d="M104 114 Q136 122 142 160 L120 160 Q118 132 104 114 Z" '
            f'fill="{marengen.SHIRT_S}"/>'
            f'<path d="M50 160 L54 124 L106 124 L110 160 Z" fill="{marengen.APRON}" '
            f'stroke="{marengen.APRON_O}" stroke-width="3" stroke-linejoin="round"/>'
            f'<path d="M54 124 L40 112 M106 124 L120 112" stroke="{marengen.APRON_O}" '
            f'stroke-width="3" stroke-linecap="round"/>'
            f'<path d="M60 134 H78" stroke="{marengen.APRON_H}" stroke-width="3" '
            f'stroke-linecap="round"/>'
            f'<rect x="70" y="100" width="20" height="16" fill="{marengen.SKIN}" stroke="{o}" '
            f'stroke-width="3"/>')
    return (f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {FACE} {FACE}" '
            f'width="{FACE}" height="{FACE}">\n<!-- Maren in the level intro. -->\n{body}\n'
            f'<g transform="scale({k})">{head}</g>\n</svg>\n')


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    images, listing = sys.argv[1], sys.argv[2]
    folder = os.path.join(images, "introlevel")
    os.makedirs(folder, exist_ok=True)
    lines = ["# Level intro: Maren's faces, and the pictures, each a frame map of its own (tools/"
             "content/introgen)",
             f"image introlevel/marenface1 introlevel/marenface1.svg {FACE}x{FACE}",
             f"image introlevel/marenface2 introlevel/marenface2.svg {FACE}x{FACE}"]
    for number in range(1, 51):
        with open(os.path.join(folder, f"lvl{number}.svg"), "w") as f:
            f.write(picture(card_level(number), number))
        lines.append(f"map introlevel/lvl{number}")
        lines.append(f"frame card introlevel/lvl{number}.svg {PW}x{PH} {REGX} {REGY}")
    faces = {"marenface1": {"eyes": "open", "mouth": "smile"},
             "marenface2": {"eyes": "happy", "mouth": "open", "blush": True}}
    for name, face in faces.items():
        with open(os.path.join(folder, name + ".svg"), "w") as f:
            f.write(portrait(face))
    with open(listing, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
