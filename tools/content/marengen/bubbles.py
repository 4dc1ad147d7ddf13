#!/usr/bin/env python3
"""bubbles: draws the plant's request bubbles as SVG.

    bubbles.py <content/images folder>

Each bubble (64x72, tail at the lower left pointing at the plant) shows the item or care the
plant asks for: the station drawings of content/images/mapitems/ nested at icon size, or a small
drawing of its own for the cares without a station. Writes content/images/request/plant/*.svg;
rerun it after changing a station drawing and commit its output.
"""
import os
import re
import sys

OUT = "#8f6a3a"
ICON_BOX = (12, 8, 40, 40)  # x, y, w, h inside the bubble

OWN = {
    # Talk: a heart with two sound arcs.
    "speak": '<path d="M20 30 C8 22 10 10 18 12 C21 13 22 15 22 17 C22 15 23 13 26 12 C34 10 36 22 '
             '24 30 Z" transform="translate(-2 2)" fill="#ff86b6" stroke="#8f2755" stroke-width="3" '
             'stroke-linejoin="round"/><path d="M30 14 Q35 20 30 26 M34 10 Q42 20 34 30" fill="none" '
             'stroke="#3f6b22" stroke-width="3" stroke-linecap="round"/>',
    # Harvest: a wicker basket.
    "harvest": '<path d="M8 18 Q20 2 32 18" fill="none" stroke="#6e4a22" stroke-width="6" '
               'stroke-linecap="round"/><path d="M8 18 Q20 2 32 18" fill="none" stroke="#e9c892" '
               'stroke-width="2.4" stroke-linecap="round"/><path d="M4 18 H36 L32 36 H8 Z" '
               'fill="#e9c892" stroke="#6e4a22" stroke-width="3" stroke-linejoin="round"/><path '
               'd="M8 24 H33 M9 30 H31" stroke="#c9a16a" stroke-width="2.2"/><circle cx="14" cy="15" '
               'r="4" fill="#f25c54" stroke="#7d1f1c" stroke-width="2"/>',
    # Caterpillar: green rings with a face.
    "catterpilard": ''.join(f'<circle cx="{6 + 6 * i}" cy="{26 - (4 if i in (2, 3) else 0)}" r="6" '
                            f'fill="#8cc259" stroke="#2b5e1d" stroke-width="2.4"/>' for i in range(5))
                    + '<circle cx="34" cy="20" r="7" fill="#a8d66f" stroke="#2b5e1d" stroke-width="2.4"/>'
                      '<circle cx="36" cy="19" r="1.6" fill="#2e2a4a"/><path d="M33 13 l-2 -5 M37 13 '
                      'l2 -5" stroke="#2b5e1d" stroke-width="2" stroke-linecap="round"/>',
    # Ants: three small ants in a row.
    "ants": ''.join(f'<g transform="translate({4 + 12 * i} {14 + 6 * (i % 2)})"><path d="M2 6 l-3 -3 '
                    f'M2 6 l-3 3 M6 6 l0 -5 M6 6 l0 5 M10 6 l3 -3 M10 6 l3 3" stroke="#3d2614" '
                    f'stroke-width="1.6" stroke-linecap="round"/><circle cx="2" cy="6" r="2.6" '
                    f'fill="#3d2614"/><circle cx="6.5" cy="6" r="2" fill="#3d2614"/><circle cx="11" '
                    f'cy="6" r="3" fill="#3d2614"/></g>' for i in range(3)),
    # Disease: a leaf with purple spots.
    "disease": '<path d="M6 34 Q4 8 34 6 Q36 34 6 34 Z" fill="#a8d66f" stroke="#2b5e1d" '
               'stroke-width="3" stroke-linejoin="round"/><path d="M8 32 L28 12" stroke="#2b5e1d" '
               'stroke-width="2"/><circle cx="16" cy="16" r="3.4" fill="#9468c7"/><circle cx="26" '
               'cy="24" r="3" fill="#9468c7"/><circle cx="14" cy="27" r="2.4" fill="#9468c7"/>',
}

# Bubble name -> station drawing (under mapitems/) or own drawing.
BUBBLES = {
    "water": "water.svg", "vaporizer": "vaporizer.svg", "scissors": "scissors.svg",
    "prefume": "perfume.svg", "ice": "ice.svg", "cloth": "cloth_folded.svg",
    "headphones": "headphones_item.svg", "headphones1": "headphones_item.svg",
    "antiant2": "antiant.svg", "speak": None, "harvest": None, "catterpilard": None,
    "ants": None, "disease": None,
}


def nested(path):
    text = open(path).read()
    view = re.search(r'viewBox="([^"]+)"', text).group(1)
    inner = text[text.index(">", text.index("<svg")) + 1:text.rindex("</svg>")]
    x, y, w, h = ICON_BOX
    return (f'<svg x="{x}" y="{y}" width="{w}" height="{h}" viewBox="{view}" '
            f'preserveAspectRatio="xMidYMid meet">{inner}</svg>')


def bubble(icon, note):
    extra = ""
    if note:
        # A little note: music is being played to the plant.
        extra = ('<path d="M48 14 v12 M48 14 l7 -3 v10" fill="none" stroke="#4a2a78" '
                 'stroke-width="2.4" stroke-linecap="round"/><circle cx="46" cy="27" r="3" '
                 'fill="#4a2a78"/>')
    return ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 72" width="64" height="72">\n'
            '  <path d="M32 2 C50 2 62 13 62 28 C62 43 50 54 32 54 L26 54 L14 68 L17 53 '
            'C8 49 2 40 2 28 C2 13 14 2 32 2 Z" fill="#fff8e6" stroke="' + OUT + '" '
            'stroke-width="3" stroke-linejoin="round"/>\n'
            '  <path d="M12 18 Q18 8 30 7" fill="none" stroke="#ffffff" stroke-width="3" '
            'stroke-linecap="round"/>\n  ' + icon + extra + '\n</svg>\n')


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    images = sys.argv[1]
    out = os.path.join(images, "request", "plant")
    os.makedirs(out, exist_ok=True)
    for name, source in BUBBLES.items():
        if source:
            icon = nested(os.path.join(images, "mapitems", source))
        else:
            x, y, w, h = ICON_BOX
            icon = (f'<svg x="{x}" y="{y}" width="{w}" height="{h}" viewBox="0 0 40 40">'
                    f'{OWN[name]}</svg>')
        with open(os.path.join(out, name + ".svg"), "w") as f:
            f.write(bubble(icon, name == "headphones1"))


if __name__ == "__main__":
    main()
