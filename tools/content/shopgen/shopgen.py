#!/usr/bin/env python3
"""shopgen: draws the garden shop between levels and writes its layout and texts.

    shopgen.py [--check] <repository root>

The shop is the garden editor's screen (tools/content/editorgen) with what the player buys
added: a money counter on the shelf's right edge (a wooden tab with a coin and a dark till
window for the balance), the "Garden Store" sign hanging at the top of the screen from a
bunting garland (the ornaments), one icon per upgrade and shop item on the slots with its
greyed "blocked" look, the NEW badges of newly unlocked upgrades and their tabs, the pot pack
dialog (a board with a teal title ribbon, one card per pack with the venue's pots on it, its
gold highlight, and Flo, the neighbour who brings the pots), the pictures that follow the pointer
while a pot or an automatic pot is dragged, and the two tab pictures of the level-2 lesson.

It writes the SVGs under content/images/, their lines between "shopgen" marker lines in
content/images.txt, assets/assets.csv and tools/contentcheck/manifest.txt, the placement
records in assets/placements/shop.xml and the shop's texts between marker comments in
assets/strings.xml. The pack dialog's pot pictures are placed per level from the level files'
"newPots" groups: rerun after changing those, or a drawing, and commit the output.

With --check it writes nothing and fails, showing the differences, when a committed file is not
what it would write: a hand edit there would be undone by the next run, so it belongs here.

Style: content/README.md (one 3 px outline in the darkest tone of each hue, light from the upper
left, one shadow and one highlight shape per surface).
"""
import difflib
import glob
import math
import os
import re
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "marengen"))
import marengen  # noqa: E402

# Shared UI palette (content/README.md).
LEAF, LEAF_S, LEAF_H, LEAF_O = "#6cc13f", "#4d9a2e", "#b4ec7e", "#285418"
CREAM, CREAM_S = "#fff8e6", "#f1e4c4"
WOOD, WOOD_S, WOOD_H, WOOD_O = "#c68a4c", "#a56b33", "#e8b47a", "#5c3714"
GOLD, GOLD_S, GOLD_H, GOLD_O = "#ffd140", "#e8b23a", "#fff0b3", "#7a5512"
POT, POT_S, POT_H, POT_O = "#d8703e", "#b9552b", "#f4a272", "#6b2d16"
PINK, PINK_S, PINK_H, PINK_O = "#ff86b6", "#e8639b", "#ffd0e3", "#8f2755"
BLUE, BLUE_S, BLUE_H, BLUE_O = "#4f9ed8", "#3a7db8", "#a6d4f5", "#1d4770"
RED, RED_S, RED_H, RED_O = "#d9473b", "#b32f26", "#f79a8f", "#6b1712"
LILAC, LILAC_S, LILAC_H, LILAC_O = "#b78ae6", "#9468c7", "#e1cbff", "#4a2a78"
TEAL, TEAL_S, TEAL_H, TEAL_O = "#3fae9a", "#2e8c7b", "#9fe3d3", "#173932"
ICE, ICE_S, ICE_O = "#d8f1fb", "#a9d8ee", "#2d6a8a"
STONE, STONE_S, STONE_O = "#e6e1d6", "#c9c2b2", "#6b6352"
SHADOW = "#4a2a14"
# The till window of the money counter: the balance is written on it in white.
TILL, TILL_O = "#4a2d14", "#2e1a0a"

# The shop's upgrades (by name or object id) and items, with the icon each slot shows and the
# line the shop writes under the pointer. Names follow the level files' "upgrades" records.
UPGRADES = {
    "water_fast": ("can", 1, "Faster watering: Maren fills a thirsty plant's cup quicker."),
    "water_faster": ("can", 2, "Fastest watering: plants drink in the blink of an eye."),
    "mist_fast": ("mist", 1, "A quicker mister: plants that want a spray are refreshed sooner."),
    "mist_faster": ("mist", 2, "The quickest mister: a spray in no time at all."),
    "roof_ice_fast": ("ice", 1, "Quicker ice: cooling a hot plant takes less time."),
    "roof_ice_faster": ("ice", 2, "Quickest ice: hot plants are cooled down at once."),
    "roof_perfume_fast": ("perfume", 1, "Quicker perfume: fragrant plants are happy sooner."),
    "roof_perfume_faster": ("perfume", 2, "Quickest perfume: a puff and the plant is happy."),
    "roof_talk_fast": ("talk", 1, "Kind words: a chat cheers a lonely plant up quicker."),
    "roof_talk_faster": ("talk", 2, "Sweet talk: lonely plants cheer up in a moment."),
    "roof_walk_fast": ("boot", 1, "Garden boots: Maren walks faster through the garden."),
    "roof_walk_faster": ("boot", 2, "Running shoes: Maren dashes from pot to pot."),
    "sea_perfume_fast": ("perfume", 1, "A sea-breeze atomiser: fragrant plants are happy sooner."),
    "sea_perfume_faster": ("perfume", 2, "The terrace's best atomiser: a puff and they smile."),
    "roof_scissors_fast": ("scissors", 1, "Sharper shears: pruning on the roof takes less time."),
    "roof_scissors_faster": ("scissors", 2, "Rooftop secateurs: a snip and the plant is tidy."),
    "orchard_perfume_fast": ("perfume", 1, "A finer atomiser: roses are scented sooner."),
    "orchard_perfume_faster": ("perfume", 2, "The orchard's best atomiser: roses in a puff."),
    "orchard_scissor_fast": ("scissors", 1, "Sharper shears: pruning takes Maren less time."),
    "orchard_scissor_faster": ("scissors", 2, "Orchard secateurs: a snip and the plant is tidy."),
    "rosearch": ("arch", 0, "A rose arch over the path: a garden to be proud of."),
    "fengshui": ("lotus", 0, "A feng-shui zone: pots in harmony grow relax tokens."),
    "dec_light": ("lantern", 0, "A garden lantern: it lights the garden when night falls."),
    "dec_table": ("table", 0, "A garden table: a cosy corner that makes the garden your own."),
    "autopot2": ("autopot", 0, "An automatic pot: pick a pot and it looks after itself."),
    "grass_stone": ("stones", 0, "Stepping stones across the lawn: a tidy path for Maren."),
    "tirepalm": ("tyrepalm", 0, "Painted tyres with a little palm: the terrace's sunny corner."),
    "fencelights": ("lanternrail", 0, "Paper lanterns along the railing: a glow by the sea."),
    "stringlights": ("stringlights", 0,
                     "String lights over the roof terrace: the city glows with you."),
    "pot_harvest": ("harvestpot", 0, "A harvest helper: the pot picks its own ripe produce."),
    "scissor": ("scissors", 0, "Garden shears: Maren can prune the plants that ask for it."),
    "perfume": ("perfume", 0, "A perfume stand: for the plants that love a sweet smell."),
}
# Upgrades whose picture follows the pointer while the player picks the pot they go on.
DRAG_UPGRADES = ["autopot2"]
VENUES = range(1, 6)
POT_SIZES = {1: (120, 110), 2: (170, 110), 3: (220, 110)}

STRINGS = [
    ("garden_store", "Garden Store"),
    ("upgrades", "Upgrades"),
    ("pots", "Pots"),
    ("pot_select", "Flo brought new pots! Pick one pack:"),
    ("PACK", "Pack"),
    ("DONE", "Done"),
    ("confirm_buy_upgrade", "Buy this for your garden?"),
    ("confirm_remplace_upgrade_pot", "This pot already has a helper. Put the new one on instead?"),
    ("Location_Not_Allowed", "It cannot go there!"),
    ("Location_Taken", "Make room first: move the pot that stands where it goes."),
    ("shop_lesson_stones", "On this first visit the store sells only the stepping stones. "
     "The rest is offered again at the next one."),
    ("shop_lesson_first", "Finish the store's lesson first: then all of this is for sale."),
] + [(f"{name}_desc", text) for name, (_, _, text) in UPGRADES.items()] + [
    ("pot1_desc", "A small pot for one plant."),
    ("pot2_desc", "A pot for two plants."),
    ("pot3_desc", "A long planter for three plants."),
]


def svg(w, h, body, note, defs=""):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {w} {h}">\n  <!-- {note} -->\n{defs}{body}</svg>\n')


def inner(text):
    """The body of an SVG document, without its root element."""
    start = text.index(">", text.index("<svg")) + 1
    return text[start:text.rindex("</svg>")]


# ------------------------------------------------------------------------------------- money

def coin(cx, cy, r):
    return "\n".join([
        f'  <circle cx="{cx}" cy="{cy + 2}" r="{r}" fill="{SHADOW}" opacity="0.25"/>',
        f'  <circle cx="{cx}" cy="{cy}" r="{r}" fill="{GOLD_S}"/>',
        f'  <circle cx="{cx - r * 0.08:.1f}" cy="{cy - r * 0.08:.1f}" r="{r * 0.8:.1f}" '
        f'fill="{GOLD}"/>',
        # A leaf stamped on its face, in the coin's own shadow tone.
        f'  <path d="M{cx - r * 0.35:.1f} {cy + r * 0.35:.1f} Q{cx - r * 0.4:.1f} '
        f'{cy - r * 0.4:.1f} {cx + r * 0.38:.1f} {cy - r * 0.38:.1f} Q{cx + r * 0.35:.1f} '
        f'{cy + r * 0.3:.1f} {cx - r * 0.35:.1f} {cy + r * 0.35:.1f} Z" fill="{GOLD_S}" '
        f'stroke="{GOLD_O}" stroke-width="1.6" stroke-linejoin="round"/>',
        f'  <path d="M{cx - r * 0.3:.1f} {cy + r * 0.3:.1f} L{cx + r * 0.2:.1f} '
        f'{cy - r * 0.2:.1f}" stroke="{GOLD_O}" stroke-width="1.4" stroke-linecap="round"/>',
        f'  <path d="M{cx - r * 0.62:.1f} {cy - r * 0.2:.1f} A{r * 0.66:.1f} {r * 0.66:.1f} 0 0 1 '
        f'{cx - r * 0.1:.1f} {cy - r * 0.64:.1f}" fill="none" stroke="{GOLD_H}" '
        f'stroke-width="2.4" stroke-linecap="round"/>',
        f'  <circle cx="{cx}" cy="{cy}" r="{r}" fill="none" stroke="{GOLD_O}" stroke-width="2.6"/>',
    ]) + "\n"


def money_icon():
    return svg(36, 36, coin(18, 17, 15), "The shop's coin: the money counter's and a price's.")


def money_counter():
    # A wooden tab on the shelf's right edge, as the tab cards sit on its left: a round well for
    # the coin on the left and the dark till window that shows the balance in white.
    w, h = 200, 66
    body = [
        f'  <rect x="6" y="10" width="{w - 8}" height="{h - 10}" rx="16" fill="{SHADOW}" '
        f'opacity="0.25"/>',
        f'  <rect x="3.5" y="3.5" width="{w - 7}" height="{h - 9}" rx="15" fill="{WOOD}"/>',
        f'  <rect x="3.5" y="{h - 24}" width="{w - 7}" height="18" rx="9" fill="{WOOD_S}"/>',
        f'  <path d="M18 10 L{w - 60} 10" stroke="{WOOD_H}" stroke-width="4" '
        'stroke-linecap="round"/>',
        f'  <circle cx="34" cy="{h / 2 - 2}" r="22" fill="{WOOD_S}" stroke="{WOOD_O}" '
        'stroke-width="2.4"/>',
        f'  <rect x="62" y="13" width="{w - 76}" height="{h - 31}" rx="9" fill="{TILL}"/>',
        f'  <path d="M70 18 L{w - 30} 18" stroke="#6e4a2a" stroke-width="3" '
        'stroke-linecap="round"/>',
        f'  <rect x="62" y="13" width="{w - 76}" height="{h - 31}" rx="9" fill="none" '
        f'stroke="{TILL_O}" stroke-width="2.4"/>',
        f'  <rect x="3.5" y="3.5" width="{w - 7}" height="{h - 9}" rx="15" fill="none" '
        f'stroke="{WOOD_O}" stroke-width="3"/>',
    ]
    return svg(w, h, "\n".join(body) + "\n",
               "The money counter: a wooden tab with a coin well and a dark till window.")


# -------------------------------------------------------------------- store sign, ornaments

def store_sign():
    w, h = 300, 124
    body = [
        # Two ropes up to the garland.
        f'  <path d="M78 0 L84 40 M222 0 L216 40" stroke="{WOOD_O}" stroke-width="5" '
        'stroke-linecap="round"/>',
        f'  <path d="M78 0 L84 40 M222 0 L216 40" stroke="{WOOD_H}" stroke-width="2" '
        'stroke-linecap="round"/>',
        f'  <rect x="22" y="50" width="262" height="72" rx="14" fill="{SHADOW}" opacity="0.25"/>',
        # The board: red with a lighter face, a highlight strip and a darker foot.
        f'  <rect x="18.5" y="42.5" width="263" height="74" rx="14" fill="{WOOD}"/>',
        f'  <rect x="28" y="52" width="244" height="56" rx="9" fill="{RED}"/>',
        f'  <rect x="28" y="92" width="244" height="16" rx="7" fill="{RED_S}"/>',
        f'  <path d="M40 60 L170 60" stroke="{RED_H}" stroke-width="3.5" '
        'stroke-linecap="round" opacity="0.8"/>',
        f'  <rect x="28" y="52" width="244" height="56" rx="9" fill="none" stroke="#510000" '
        'stroke-width="2.4"/>',
        f'  <rect x="18.5" y="42.5" width="263" height="74" rx="14" fill="none" stroke="{WOOD_O}" '
        'stroke-width="3"/>',
    ]
    # A striped awning over the board, scalloped along its edge.
    stripes = []
    n = 8
    x0, x1, top, bottom = 4, 286, 24, 48
    step = (x1 - x0) / n
    for i in range(n):
        a = x0 + i * step
        fill = RED if i % 2 == 0 else CREAM
        shade = RED_S if i % 2 == 0 else CREAM_S
        stripes.append(f'  <path d="M{a + 10:.1f} {top} L{a + step + 10:.1f} {top} '
                       f'L{a + step:.1f} {bottom} Q{a + step / 2:.1f} {bottom + 12} {a:.1f} '
                       f'{bottom} Z" fill="{fill}"/>')
        stripes.append(f'  <path d="M{a + step * 0.55:.1f} {bottom + 3} Q{a + step * 0.8:.1f} '
                       f'{bottom + 5} {a + step:.1f} {bottom} L{a + step + 3:.1f} {top + 10} Z" '
                       f'fill="{shade}"/>')
    scallop = f"M{x0 + 10} {top} L{x1 + 10} {top} L{x1} {bottom}"
    for i in range(n, 0, -1):
        a = x0 + i * step
        scallop += f" Q{a - step / 2:.1f} {bottom + 12} {a - step:.1f} {bottom}"
    scallop += " Z"
    stripes.append(f'  <path d="M{x0 + 18} {top + 5} L{x1 - 40} {top + 5}" stroke="#ffffff" '
                   'stroke-width="3" stroke-linecap="round" opacity="0.6"/>')
    stripes.append(f'  <path d="{scallop}" fill="none" stroke="{RED_O}" stroke-width="3" '
                   'stroke-linejoin="round"/>')
    return svg(w, h, "\n".join(body + stripes) + "\n",
               "The store sign: a red board under a striped awning, hung from the garland.")


def bunting_flag(x, y, angle, colour, shade, dark):
    return (f'  <g transform="translate({x:.1f} {y:.1f}) rotate({angle:.1f})">'
            f'<path d="M-15 0 L15 0 L0 34 Z" fill="{colour}"/>'
            f'<path d="M4 0 L15 0 L0 34 Z" fill="{shade}"/>'
            f'<path d="M-10 4 L-2 22" stroke="#ffffff" stroke-width="2.6" stroke-linecap="round" '
            f'opacity="0.55"/>'
            f'<path d="M-15 0 L15 0 L0 34 Z" fill="none" stroke="{dark}" stroke-width="2.6" '
            f'stroke-linejoin="round"/></g>')


def ornaments():
    """A bunting garland over the top of the screen, with flowers where it is tied."""
    w, h = 1024, 128
    colours = [(LEAF, LEAF_S, LEAF_O), (GOLD, GOLD_S, GOLD_O), (PINK, PINK_S, PINK_O),
               (BLUE, BLUE_S, BLUE_O), (POT, POT_S, POT_O)]
    # Two swags, from each top corner down and up again to the middle, where the sign hangs.
    swags = [((-8, 6), (256, 74), (520, 14)), ((504, 14), (768, 74), (1032, 6))]
    body = []
    flags = []
    k = 0
    for (ax, ay), (cx, cy), (bx, by) in swags:
        body.append(f'  <path d="M{ax} {ay} Q{cx} {cy} {bx} {by}" fill="none" stroke="{WOOD_O}" '
                    'stroke-width="4.5" stroke-linecap="round"/>')
        body.append(f'  <path d="M{ax} {ay} Q{cx} {cy} {bx} {by}" fill="none" stroke="{CREAM_S}" '
                    'stroke-width="1.6" stroke-linecap="round"/>')
        for i in range(1, 11):
            t = i / 11
            x = (1 - t) ** 2 * ax + 2 * (1 - t) * t * cx + t * t * bx
            y = (1 - t) ** 2 * ay + 2 * (1 - t) * t * cy + t * t * by
            dx = 2 * (1 - t) * (cx - ax) + 2 * t * (bx - cx)
            dy = 2 * (1 - t) * (cy - ay) + 2 * t * (by - cy)
            # The middle is kept clear for the sign that hangs there.
            if abs(x - 512) < 140:
                continue
            c = colours[k % len(colours)]
            k += 1
            flags.append(bunting_flag(x, y - 1, math.degrees(math.atan2(dy, dx)), *c))
    body += flags
    # Rosettes where the garland is tied: the corners and the middle.
    for x, y, r in ((14, 10, 12), (512, 16, 15), (1010, 10, 12)):
        for i in range(6):
            a = math.pi * 2 * i / 6 + 0.3
            px, py = x + math.cos(a) * r * 0.8, y + math.sin(a) * r * 0.8
            fill = PINK_S if py > y + 1 else PINK
            body.append(f'  <circle cx="{px:.1f}" cy="{py:.1f}" r="{r * 0.55:.1f}" fill="{fill}" '
                        f'stroke="{PINK_O}" stroke-width="2.4"/>')
        body.append(f'  <circle cx="{x}" cy="{y}" r="{r * 0.5:.1f}" fill="{GOLD}" '
                    f'stroke="{GOLD_O}" stroke-width="2.4"/>')
        body.append(f'  <circle cx="{x - r * 0.15:.1f}" cy="{y - r * 0.15:.1f}" r="{r * 0.16:.1f}" '
                    f'fill="{GOLD_H}"/>')
    return svg(w, h, "\n".join(body) + "\n",
               "The shop's ornaments: a bunting garland over the top of the screen.")


# ------------------------------------------------------------------------------- badges

def starburst(cx, cy, r, fill, dark, points=10):
    d = []
    for i in range(points * 2):
        a = math.pi * i / points - math.pi / 2
        rr = r if i % 2 == 0 else r * 0.74
        d.append(f"{cx + math.cos(a) * rr:.1f} {cy + math.sin(a) * rr:.1f}")
    return (f'  <path d="M{" L".join(d)} Z" fill="{fill}" stroke="{dark}" stroke-width="2.6" '
            'stroke-linejoin="round"/>')


def word(x, y, text, size, fill, dark, stroke=4.5, family="Quicksand", weight="bold"):
    common = (f'x="{x}" y="{y}" font-family="{family}" font-weight="{weight}" font-size="{size}" '
              f'text-anchor="middle"')
    return (f'  <text {common} fill="{dark}" stroke="{dark}" stroke-width="{stroke}" '
            f'stroke-linejoin="round">{text}</text>\n'
            f'  <text {common} fill="{fill}">{text}</text>')


def new_badge():
    body = [
        f'  <circle cx="25" cy="26" r="21" fill="{SHADOW}" opacity="0.25"/>',
        starburst(24, 24, 22, PINK, PINK_O),
        f'  <circle cx="24" cy="24" r="14" fill="{PINK_S}"/>',
        f'  <path d="M12 16 Q16 9 24 8" fill="none" stroke="{PINK_H}" stroke-width="3" '
        'stroke-linecap="round"/>',
        word(24, 29, "NEW", 13, "#ffffff", PINK_O, 3.5),
    ]
    return svg(48, 48, "\n".join(body) + "\n", "The badge of a newly unlocked upgrade.")


def new_badge_glow():
    # Only the star's rim and a glint light up: the word stays readable at every step of the
    # pulse.
    rim = starburst(24, 24, 22, "none", "#fff6fa").replace('stroke-width="2.6"',
                                                          'stroke-width="4.2"')
    body = [
        rim,
        '  <path d="M12 16 Q16 9 24 8" fill="none" stroke="#ffffff" stroke-width="3.4" '
        'stroke-linecap="round"/>',
    ]
    return svg(48, 48, "\n".join(body) + "\n",
               "The badge's glow, pulsed over it: its rim and glint in near white.")


def new_tab_badge():
    body = [
        f'  <rect x="4" y="7" width="54" height="24" rx="12" fill="{SHADOW}" opacity="0.25"/>',
        f'  <rect x="2.5" y="3.5" width="53" height="24" rx="12" fill="{PINK}"/>',
        f'  <rect x="2.5" y="17" width="53" height="10.5" rx="5" fill="{PINK_S}"/>',
        f'  <path d="M10 8 L30 8" stroke="{PINK_H}" stroke-width="2.6" stroke-linecap="round"/>',
        f'  <rect x="2.5" y="3.5" width="53" height="24" rx="12" fill="none" stroke="{PINK_O}" '
        'stroke-width="2.6"/>',
        word(29, 21, "NEW", 14, "#ffffff", PINK_O, 3.5),
    ]
    return svg(60, 32, "\n".join(body) + "\n", "The tag on a tab that holds new upgrades.")


# ------------------------------------------------------------------------------- the icons

def chevrons(n):
    """Speed marks on the icon's right side, clear of the price under it: one for fast, two for
    faster."""
    out = []
    for i in range(n):
        x = 44 + i * 9 - (n - 1) * 4.5
        d = f"M{x - 4} 33 L{x + 4} 40 L{x - 4} 47"
        out.append(f'  <path d="{d}" fill="none" stroke="{LEAF_O}" stroke-width="8" '
                   'stroke-linecap="round" stroke-linejoin="round"/>')
        out.append(f'  <path d="{d}" fill="none" stroke="{LEAF_H}" stroke-width="3.6" '
                   'stroke-linecap="round" stroke-linejoin="round"/>')
    return "\n".join(out)


def foot_shadow(cx=32, cy=57, rx=20):
    return f'  <ellipse cx="{cx}" cy="{cy}" rx="{rx}" ry="3.5" fill="{SHADOW}" opacity="0.25"/>'


def icon_can():
    body = [
        foot_shadow(30),
        # Handle arc, spout, body with its shadow side and highlight, the rose at the spout.
        f'  <path d="M14 26 Q14 10 30 10 Q44 10 44 24" fill="none" stroke="{BLUE_O}" '
        'stroke-width="8" stroke-linecap="round"/>',
        f'  <path d="M14 26 Q14 10 30 10 Q44 10 44 24" fill="none" stroke="{BLUE}" '
        'stroke-width="3.5" stroke-linecap="round"/>',
        f'  <path d="M42 40 L56 22" stroke="{BLUE_O}" stroke-width="9" stroke-linecap="round"/>',
        f'  <path d="M42 40 L56 22" stroke="{BLUE}" stroke-width="4.5" stroke-linecap="round"/>',
        f'  <rect x="52" y="15" width="9" height="11" rx="3" transform="rotate(40 56 20)" '
        f'fill="{BLUE_S}" stroke="{BLUE_O}" stroke-width="2.4"/>',
        f'  <path d="M10 24 L46 24 L43 56 L13 56 Z" fill="{BLUE}"/>',
        f'  <path d="M34 24 L46 24 L43 56 L33 56 Z" fill="{BLUE_S}"/>',
        f'  <path d="M16 29 L17 50" stroke="{BLUE_H}" stroke-width="3.5" stroke-linecap="round"/>',
        f'  <path d="M10 24 L46 24 L43 56 L13 56 Z" fill="none" stroke="{BLUE_O}" '
        'stroke-width="3" stroke-linejoin="round"/>',
        f'  <circle cx="58" cy="10" r="2.2" fill="{BLUE_H}"/>',
        f'  <circle cx="61" cy="15" r="1.8" fill="{BLUE_H}"/>',
    ]
    return "\n".join(body)


def icon_mist():
    body = [
        foot_shadow(28, 57, 14),
        f'  <path d="M22 14 L38 14 L40 22 L20 22 Z" fill="{STONE_S}" stroke="{STONE_O}" '
        'stroke-width="2.4" stroke-linejoin="round"/>',
        f'  <path d="M38 16 L46 16 L46 20 L38 20" fill="{STONE}" stroke="{STONE_O}" '
        'stroke-width="2.2" stroke-linejoin="round"/>',
        f'  <path d="M34 22 L38 32" stroke="{STONE_O}" stroke-width="4" stroke-linecap="round"/>',
        f'  <path d="M18 26 Q18 22 24 22 L36 22 Q42 22 42 28 L42 52 Q42 56 38 56 L22 56 Q18 56 '
        f'18 52 Z" fill="{TEAL}"/>',
        f'  <path d="M32 22 L36 22 Q42 22 42 28 L42 52 Q42 56 38 56 L32 56 Z" fill="{TEAL_S}"/>',
        f'  <path d="M23 28 L23 48" stroke="{TEAL_H}" stroke-width="3.5" stroke-linecap="round"/>',
        f'  <path d="M18 26 Q18 22 24 22 L36 22 Q42 22 42 28 L42 52 Q42 56 38 56 L22 56 Q18 56 '
        f'18 52 Z" fill="none" stroke="{TEAL_O}" stroke-width="3" stroke-linejoin="round"/>',
        f'  <circle cx="52" cy="14" r="3" fill="{ICE_S}"/>',
        f'  <circle cx="57" cy="20" r="2.4" fill="{ICE_S}"/>',
        f'  <circle cx="53" cy="24" r="2" fill="{ICE_S}"/>',
        f'  <circle cx="59" cy="10" r="1.8" fill="{ICE_S}"/>',
    ]
    return "\n".join(body)


def cube(x, y, s, rot):
    return (f'  <g transform="rotate({rot} {x + s / 2} {y + s / 2})"><rect x="{x}" y="{y}" '
            f'width="{s}" height="{s}" rx="4" fill="{ICE}"/><path d="M{x + s * 0.55} {y + 2} '
            f'L{x + s - 2} {y + 2} L{x + s - 2} {y + s - 2} L{x + s * 0.3} {y + s - 2} Z" '
            f'fill="{ICE_S}"/><path d="M{x + 4} {y + 5} L{x + s * 0.5} {y + 5}" stroke="#ffffff" '
            f'stroke-width="2.6" stroke-linecap="round"/><rect x="{x}" y="{y}" width="{s}" '
            f'height="{s}" rx="4" fill="none" stroke="{ICE_O}" stroke-width="2.6"/></g>')


def icon_ice():
    body = [
        foot_shadow(),
        cube(20, 8, 17, -12),
        cube(31, 13, 16, 14),
        f'  <path d="M10 28 L54 28 L49 55 L15 55 Z" fill="{STONE}"/>',
        f'  <path d="M38 28 L54 28 L49 55 L36 55 Z" fill="{STONE_S}"/>',
        f'  <path d="M8 25 L56 25 L56 31 L8 31 Z" fill="{STONE_S}" stroke="{STONE_O}" '
        'stroke-width="2.6" stroke-linejoin="round"/>',
        f'  <path d="M16 35 L19 50" stroke="#ffffff" stroke-width="3.2" stroke-linecap="round"/>',
        f'  <path d="M10 31 L54 31 L49 55 L15 55 Z" fill="none" stroke="{STONE_O}" '
        'stroke-width="3" stroke-linejoin="round"/>',
    ]
    return "\n".join(body)


def icon_perfume():
    body = [
        foot_shadow(30, 57, 16),
        # The bulb and its tube, the gold cap, the round bottle.
        f'  <path d="M38 18 Q48 14 50 22" fill="none" stroke="{GOLD_O}" stroke-width="5" '
        'stroke-linecap="round"/>',
        f'  <path d="M38 18 Q48 14 50 22" fill="none" stroke="{GOLD}" stroke-width="2" '
        'stroke-linecap="round"/>',
        f'  <circle cx="52" cy="28" r="7" fill="{PINK}" stroke="{PINK_O}" stroke-width="2.6"/>',
        f'  <rect x="24" y="12" width="14" height="12" rx="3" fill="{GOLD}" stroke="{GOLD_O}" '
        'stroke-width="2.6"/>',
        f'  <circle cx="30" cy="40" r="17" fill="{PINK}"/>',
        f'  <path d="M40 27 A17 17 0 0 1 30 57 A20 20 0 0 0 40 27 Z" fill="{PINK_S}"/>',
        f'  <path d="M19 36 Q21 29 27 27" fill="none" stroke="{PINK_H}" stroke-width="3.5" '
        'stroke-linecap="round"/>',
        f'  <circle cx="30" cy="40" r="17" fill="none" stroke="{PINK_O}" stroke-width="3"/>',
        f'  <path d="M11 12 l2 -4 l2 4 l-2 4 Z M6 22 l1.5 -3 l1.5 3 l-1.5 3 Z" fill="{GOLD}" '
        f'stroke="{GOLD_O}" stroke-width="1.2"/>',
    ]
    return "\n".join(body)


def icon_talk():
    bubble = ("M10 14 Q10 8 16 8 L48 8 Q54 8 54 14 L54 36 Q54 42 48 42 L30 42 L18 54 L21 42 "
              "L16 42 Q10 42 10 36 Z")
    body = [
        f'  <path d="{bubble}" fill="{SHADOW}" opacity="0.25" transform="translate(2 3)"/>',
        f'  <path d="{bubble}" fill="{CREAM}"/>',
        f'  <path d="M42 8 L48 8 Q54 8 54 14 L54 36 Q54 42 48 42 L40 42 Z" fill="{CREAM_S}"/>',
        f'  <path d="M16 14 L34 14" stroke="#ffffff" stroke-width="3" stroke-linecap="round"/>',
        f'  <path d="{bubble}" fill="none" stroke="{WOOD_O}" stroke-width="3" '
        'stroke-linejoin="round"/>',
        # A heart inside: kind words.
        f'  <path d="M32 36 C22 29 20 24 24 20 C27 17 31 19 32 22 C33 19 37 17 40 20 C44 24 42 29 '
        f'32 36 Z" fill="{PINK}" stroke="{PINK_O}" stroke-width="2.4" stroke-linejoin="round"/>',
        f'  <path d="M25 23 Q26 20 29 21" fill="none" stroke="{PINK_H}" stroke-width="2" '
        'stroke-linecap="round"/>',
    ]
    return "\n".join(body)


def icon_boot():
    boot = ("M20 8 L36 8 L36 34 Q52 36 56 44 L56 50 L14 50 L14 40 Q18 36 20 30 Z")
    body = [
        foot_shadow(35, 56, 22),
        f'  <path d="{boot}" fill="{LEAF}"/>',
        f'  <path d="M30 8 L36 8 L36 34 Q52 36 56 44 L56 50 L40 50 Q44 40 30 36 Z" '
        f'fill="{LEAF_S}"/>',
        f'  <path d="M24 12 L24 30" stroke="{LEAF_H}" stroke-width="3.2" stroke-linecap="round"/>',
        f'  <path d="{boot}" fill="none" stroke="{LEAF_O}" stroke-width="3" '
        'stroke-linejoin="round"/>',
        f'  <rect x="12.5" y="48.5" width="45" height="7" rx="3.5" fill="{CREAM}" stroke="{LEAF_O}" '
        'stroke-width="2.6"/>',
        f'  <path d="M20 14 L34 14" stroke="{LEAF_O}" stroke-width="2.4"/>',
        # Motion lines behind the heel.
        f'  <path d="M2 24 L11 24 M4 32 L11 32 M2 40 L9 40" stroke="{WOOD_O}" stroke-width="2.6" '
        'stroke-linecap="round"/>',
    ]
    return "\n".join(body)


def rose(x, y, r):
    return (f'  <circle cx="{x}" cy="{y}" r="{r}" fill="{PINK}" stroke="{PINK_O}" '
            f'stroke-width="2.2"/><path d="M{x - r * 0.5:.1f} {y:.1f} Q{x:.1f} {y - r * 0.7:.1f} '
            f'{x + r * 0.5:.1f} {y:.1f} Q{x:.1f} {y + r * 0.5:.1f} {x - r * 0.2:.1f} '
            f'{y - r * 0.1:.1f}" fill="none" stroke="{PINK_O}" stroke-width="1.6" '
            f'stroke-linecap="round"/>')


def icon_arch():
    body = [
        foot_shadow(32, 58, 24),
        f'  <path d="M12 58 L12 30 A20 20 0 0 1 52 30 L52 58" fill="none" stroke="{WOOD_O}" '
        'stroke-width="10" stroke-linecap="round"/>',
        f'  <path d="M12 58 L12 30 A20 20 0 0 1 52 30 L52 58" fill="none" stroke="{WOOD}" '
        'stroke-width="5" stroke-linecap="round"/>',
    ]
    for x, y in ((12, 44), (13, 30), (20, 17), (32, 11), (44, 17), (51, 30), (52, 46)):
        body.append(f'  <path d="M{x - 6} {y + 2} Q{x} {y - 6} {x + 6} {y + 2} Q{x} {y + 7} '
                    f'{x - 6} {y + 2} Z" fill="{LEAF}" stroke="{LEAF_O}" stroke-width="2"/>')
    for x, y, r in ((14, 36, 5), (26, 13, 5.5), (40, 13, 5), (50, 38, 5.5), (11, 52, 4.5)):
        body.append(rose(x, y, r))
    return "\n".join(body)


def icon_lotus():
    body = [
        f'  <circle cx="32" cy="34" r="25" fill="{SHADOW}" opacity="0.25"/>',
        f'  <circle cx="32" cy="31" r="25" fill="{LILAC}"/>',
        f'  <path d="M50 14 A25 25 0 0 1 32 56 A28 28 0 0 0 50 14 Z" fill="{LILAC_S}"/>',
        f'  <path d="M14 22 Q18 12 28 9" fill="none" stroke="{LILAC_H}" stroke-width="3.5" '
        'stroke-linecap="round"/>',
        f'  <circle cx="32" cy="31" r="25" fill="none" stroke="{LILAC_O}" stroke-width="3"/>',
    ]
    for angle in (-50, -25, 25, 50, 0):
        body.append(f'  <path d="M32 44 Q{32 - 9} 30 32 16 Q{32 + 9} 30 32 44 Z" '
                    f'transform="rotate({angle} 32 44)" fill="#ffffff" stroke="{LILAC_O}" '
                    'stroke-width="2.2" stroke-linejoin="round"/>')
    body.append(f'  <path d="M18 45 Q32 51 46 45" fill="none" stroke="{LEAF_O}" stroke-width="6" '
                'stroke-linecap="round"/>')
    body.append(f'  <path d="M18 45 Q32 51 46 45" fill="none" stroke="{LEAF}" stroke-width="2.6" '
                'stroke-linecap="round"/>')
    return "\n".join(body)


def icon_lantern():
    body = [
        foot_shadow(32, 58, 14),
        f'  <circle cx="32" cy="32" r="16" fill="{GOLD_H}" opacity="0.6"/>',
        f'  <path d="M26 8 Q32 2 38 8" fill="none" stroke="{BLUE_O}" stroke-width="3" '
        'stroke-linecap="round"/>',
        f'  <path d="M20 14 L44 14 L40 8 L24 8 Z" fill="#4d5a6a" stroke="#232a35" stroke-width="2.4" '
        'stroke-linejoin="round"/>',
        f'  <rect x="22" y="14" width="20" height="30" rx="3" fill="{GOLD}"/>',
        f'  <rect x="33" y="14" width="9" height="30" fill="{GOLD_S}"/>',
        f'  <path d="M32 24 Q28 30 32 36 Q36 30 32 24 Z" fill="{POT}" stroke="{POT_O}" '
        'stroke-width="1.6"/>',
        f'  <rect x="22" y="14" width="20" height="30" rx="3" fill="none" stroke="#232a35" '
        'stroke-width="3"/>',
        f'  <path d="M32 14 L32 44" stroke="#232a35" stroke-width="2"/>',
        f'  <path d="M18 44 L46 44 L42 50 L22 50 Z" fill="#4d5a6a" stroke="#232a35" '
        'stroke-width="2.4" stroke-linejoin="round"/>',
        f'  <rect x="29" y="50" width="6" height="8" fill="#4d5a6a" stroke="#232a35" '
        'stroke-width="2"/>',
    ]
    return "\n".join(body)


def icon_table():
    # The long potting table the garden gets, with a pot on its top.
    body = [
        foot_shadow(32, 55, 28),
        f'  <path d="M8 32 L7 54 M56 32 L57 54 M20 34 L20 49 M44 34 L44 49" stroke="{WOOD_O}" '
        'stroke-width="6" stroke-linecap="round"/>',
        f'  <path d="M8 32 L7 54 M56 32 L57 54 M20 34 L20 49 M44 34 L44 49" stroke="{WOOD}" '
        'stroke-width="2.4" stroke-linecap="round"/>',
        f'  <path d="M3 24 L61 24 L61 34 L3 34 Z" fill="{WOOD_H}"/>',
        f'  <path d="M3 30 L61 30 L61 34 L3 34 Z" fill="{WOOD}"/>',
        f'  <path d="M7 26.5 L30 26.5" stroke="{GOLD_H}" stroke-width="2.2" '
        'stroke-linecap="round"/>',
        f'  <path d="M22 24 L22 34 M42 24 L42 34" stroke="{WOOD_S}" stroke-width="1.6"/>',
        f'  <path d="M3 24 L61 24 L61 34 L3 34 Z" fill="none" stroke="{WOOD_O}" '
        'stroke-width="2.6" stroke-linejoin="round"/>',
        '  <path d="M40 12 L52 12 L50 23 L42 23 Z" fill="#d9733f" stroke="#7a3414" '
        'stroke-width="2" stroke-linejoin="round"/>',
        '  <path d="M46 12 Q45 6 40 5 M46 12 Q48 6 53 6" fill="none" stroke="#3f8f3a" '
        'stroke-width="2.6" stroke-linecap="round"/>',
    ]
    return "\n".join(body)


def small_pot(x, y, w, h):
    rim = h * 0.28
    foot = w * 0.18
    return "\n".join([
        f'  <ellipse cx="{x + w / 2}" cy="{y + h + 2}" rx="{w / 2 - 2}" ry="4" fill="{SHADOW}" '
        'opacity="0.25"/>',
        f'  <path d="M{x + 4} {y + rim} L{x + foot} {y + h} L{x + w - foot} {y + h} '
        f'L{x + w - 4} {y + rim} Z" fill="{POT}"/>',
        f'  <path d="M{x + w * 0.62} {y + rim} L{x + w - foot - 2} {y + h} L{x + w - foot} '
        f'{y + h} L{x + w - 4} {y + rim} Z" fill="{POT_S}"/>',
        f'  <path d="M{x + 8} {y + rim + 3} L{x + foot + 3} {y + h - 3}" stroke="{POT_H}" '
        'stroke-width="3" stroke-linecap="round"/>',
        f'  <path d="M{x + 4} {y + rim} L{x + foot} {y + h} L{x + w - foot} {y + h} '
        f'L{x + w - 4} {y + rim} Z" fill="none" stroke="{POT_O}" stroke-width="3" '
        'stroke-linejoin="round"/>',
        f'  <rect x="{x}" y="{y}" width="{w}" height="{rim}" rx="4" fill="{POT}" '
        f'stroke="{POT_O}" stroke-width="3"/>',
        f'  <rect x="{x + w * 0.6}" y="{y + 2}" width="{w * 0.36}" height="{rim - 4}" rx="2" '
        f'fill="{POT_S}"/>',
        f'  <ellipse cx="{x + w / 2}" cy="{y + 4}" rx="{w / 2 - 7}" ry="3" fill="#5b2812"/>',
    ])


def gear(cx, cy, r):
    teeth = []
    for i in range(8):
        a = math.pi * 2 * i / 8
        teeth.append(f'<rect x="{cx - 2.6:.1f}" y="{cy - r - 3:.1f}" width="5.2" height="7" rx="1.2" '
                     f'transform="rotate({math.degrees(a):.0f} {cx} {cy})"/>')
    return (f'  <g fill="#9aa7b3" stroke="#36414d" stroke-width="2">{"".join(teeth)}</g>'
            f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="#9aa7b3" stroke="#36414d" '
            f'stroke-width="2.4"/><circle cx="{cx}" cy="{cy}" r="{r * 0.38:.1f}" fill="#d0d8df" '
            f'stroke="#36414d" stroke-width="2"/>')


def icon_autopot():
    body = [
        small_pot(12, 26, 40, 30),
        # A sprinkler arm over the pot and a gear on its side: it tends itself.
        f'  <path d="M40 28 L40 12 L24 12" fill="none" stroke="#36414d" stroke-width="6" '
        'stroke-linecap="round" stroke-linejoin="round"/>',
        f'  <path d="M40 28 L40 12 L24 12" fill="none" stroke="#9aa7b3" stroke-width="2.6" '
        'stroke-linecap="round" stroke-linejoin="round"/>',
        f'  <path d="M18 16 L16 22 M23 17 L23 24 M28 16 L30 22" stroke="{BLUE}" stroke-width="2.4" '
        'stroke-linecap="round"/>',
        gear(50, 44, 7),
    ]
    return "\n".join(body)


def icon_stones():
    body = [
        f'  <ellipse cx="32" cy="40" rx="29" ry="17" fill="#a8d66f"/>',
        f'  <path d="M40 24 A29 17 0 0 1 32 57 A29 17 0 0 0 60 40 A29 17 0 0 0 40 24 Z" '
        f'fill="#8cc259"/>',
        f'  <ellipse cx="32" cy="40" rx="29" ry="17" fill="none" stroke="#3f6b22" '
        'stroke-width="3"/>',
    ]
    for x, y, rx in ((18, 44, 9), (32, 37, 8), (46, 44, 9), (30, 50, 7)):
        body.append(f'  <ellipse cx="{x}" cy="{y}" rx="{rx}" ry="{rx * 0.55:.1f}" fill="{STONE}" '
                    f'stroke="{STONE_O}" stroke-width="2.4"/>')
        body.append(f'  <path d="M{x - rx * 0.5:.1f} {y - 1} Q{x} {y - rx * 0.4:.1f} '
                    f'{x + rx * 0.3:.1f} {y - rx * 0.35:.1f}" fill="none" stroke="#ffffff" '
                    'stroke-width="2" stroke-linecap="round"/>')
    for x in (10, 54, 24, 44):
        body.append(f'  <path d="M{x - 3} 30 L{x} 22 L{x + 3} 30" fill="none" stroke="#3f6b22" '
                    'stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>')
    return "\n".join(body)


def icon_tyrepalm():
    body = [foot_shadow(32, 58, 24)]
    # Fronds first: the upper tyre's rim hides their foot.
    for angle in (-70, -35, 0, 35, 70):
        body.append(f'  <path d="M32 30 Q{32 - 6} 18 32 6 Q{32 + 6} 18 32 30 Z" '
                    f'transform="rotate({angle} 32 30)" fill="{LEAF}" stroke="{LEAF_O}" '
                    'stroke-width="2" stroke-linejoin="round"/>')
    body += [
        f'  <path d="M30 30 L32 14 L34 30" fill="{WOOD}" stroke="{WOOD_O}" stroke-width="2" '
        'stroke-linejoin="round"/>',
        # The lower tyre, coral, and the upper, light blue, a little smaller.
        f'  <path d="M8 46 Q8 40 32 39 Q56 40 56 46 L56 52 Q56 58 32 58 Q8 58 8 52 Z" '
        f'fill="{POT_H}" stroke="{POT_O}" stroke-width="2.6" stroke-linejoin="round"/>',
        f'  <path d="M12 50 Q16 55 26 56" fill="none" stroke="#ffffff" stroke-width="2.2" '
        'stroke-linecap="round"/>',
        f'  <path d="M13 34 Q13 29 32 28 Q51 29 51 34 L51 40 Q51 45 32 45 Q13 45 13 40 Z" '
        f'fill="{BLUE_H}" stroke="{BLUE_O}" stroke-width="2.6" stroke-linejoin="round"/>',
        f'  <ellipse cx="32" cy="32" rx="14" ry="3.4" fill="#6e4a2a" stroke="{BLUE_O}" '
        'stroke-width="2"/>',
    ]
    return "\n".join(body)


def icon_lanternrail():
    body = [
        foot_shadow(32, 58, 26),
        # Two posts with a rope between them and the lanterns hanging from it.
        f'  <path d="M8 14 L8 56 M56 14 L56 56" stroke="{WOOD_O}" stroke-width="8" '
        'stroke-linecap="round"/>',
        f'  <path d="M8 14 L8 56 M56 14 L56 56" stroke="{WOOD}" stroke-width="4" '
        'stroke-linecap="round"/>',
        f'  <path d="M8 18 Q32 34 56 18" fill="none" stroke="#36414d" stroke-width="2"/>',
        f'  <path d="M8 44 Q32 52 56 44" fill="none" stroke="{WOOD_O}" stroke-width="5" '
        'stroke-linecap="round"/>',
        f'  <path d="M8 44 Q32 52 56 44" fill="none" stroke="{CREAM_S}" stroke-width="2.4" '
        'stroke-linecap="round"/>',
    ]
    for x, y, fill, shade, dark in ((20, 25, GOLD, GOLD_S, GOLD_O),
                                    (32, 27, POT_H, POT, POT_O),
                                    (44, 25, GOLD, GOLD_S, GOLD_O)):
        body += [
            f'  <circle cx="{x}" cy="{y + 8}" r="9" fill="{GOLD_H}" opacity="0.5"/>',
            f'  <ellipse cx="{x}" cy="{y + 8}" rx="5.5" ry="6.5" fill="{fill}" stroke="{dark}" '
            'stroke-width="2"/>',
            f'  <path d="M{x + 2} {y + 4} Q{x + 4.5} {y + 8} {x + 2} {y + 12}" fill="none" '
            f'stroke="{shade}" stroke-width="2"/>',
            f'  <rect x="{x - 2.5}" y="{y}" width="5" height="2.4" fill="#36414d"/>',
        ]
    return "\n".join(body)


def icon_harvestpot():
    body = [
        small_pot(10, 28, 44, 28),
        f'  <path d="M22 28 Q20 14 32 10 Q44 14 42 28" fill="none" stroke="{LEAF_O}" '
        'stroke-width="6" stroke-linecap="round"/>',
        f'  <path d="M22 28 Q20 14 32 10 Q44 14 42 28" fill="none" stroke="{LEAF}" '
        'stroke-width="2.6" stroke-linecap="round"/>',
    ]
    for x, y in ((24, 20), (38, 16), (33, 24)):
        body.append(f'  <circle cx="{x}" cy="{y}" r="5.5" fill="{RED}" stroke="{RED_O}" '
                    'stroke-width="2.2"/>')
        body.append(f'  <circle cx="{x - 1.8}" cy="{y - 1.8}" r="1.6" fill="{RED_H}"/>')
    body.append(starburst(52, 14, 8, GOLD, GOLD_O, 5))
    return "\n".join(body)


def icon_scissors():
    body = [
        foot_shadow(32, 58, 18),
        f'  <path d="M30 32 L52 8" stroke="#36414d" stroke-width="8" stroke-linecap="round"/>',
        f'  <path d="M30 32 L52 8" stroke="#d0d8df" stroke-width="3.6" stroke-linecap="round"/>',
        f'  <path d="M34 32 L12 8" stroke="#36414d" stroke-width="8" stroke-linecap="round"/>',
        f'  <path d="M34 32 L12 8" stroke="#d0d8df" stroke-width="3.6" stroke-linecap="round"/>',
        f'  <path d="M30 32 L18 50" stroke="{LEAF_O}" stroke-width="11" stroke-linecap="round"/>',
        f'  <path d="M30 32 L18 50" stroke="{LEAF}" stroke-width="6" stroke-linecap="round"/>',
        f'  <path d="M34 32 L46 50" stroke="{LEAF_O}" stroke-width="11" stroke-linecap="round"/>',
        f'  <path d="M34 32 L46 50" stroke="{LEAF}" stroke-width="6" stroke-linecap="round"/>',
        f'  <circle cx="32" cy="31" r="3.6" fill="{GOLD}" stroke="{GOLD_O}" stroke-width="2"/>',
    ]
    return "\n".join(body)


def icon_stringlights():
    # Venue 3's string lights: a swag of bulbs between two metal poles, each bulb in its glow.
    body = [
        foot_shadow(32, 58, 26),
        '  <path d="M8 10 L8 56 M56 10 L56 56" stroke="#36414d" stroke-width="6" '
        'stroke-linecap="round"/>',
        '  <path d="M8 10 L8 56 M56 10 L56 56" stroke="#8a96a3" stroke-width="2.5" '
        'stroke-linecap="round"/>',
        '  <path d="M8 14 Q32 40 56 14" fill="none" stroke="#36414d" stroke-width="2"/>',
    ]
    for x, y, fill, dark in ((16, 19, "#ffd45c", GOLD_O), (32, 26, "#ff8a6b", "#8a2f1d"),
                             (48, 19, "#ffd45c", GOLD_O)):
        body += [
            f'  <circle cx="{x}" cy="{y + 8}" r="8" fill="{GOLD_H}" opacity="0.5"/>',
            f'  <path d="M{x - 3} {y + 3} Q{x - 5} {y + 13} {x} {y + 14} Q{x + 5} {y + 13} '
            f'{x + 3} {y + 3} Z" fill="{fill}" stroke="{dark}" stroke-width="1.8"/>',
            f'  <rect x="{x - 3}" y="{y}" width="6" height="3" fill="#36414d"/>',
        ]
    body.append(f'  <g fill="{GOLD_H}"><circle cx="15" cy="26" r="1.4"/><circle cx="31" cy="33" '
                'r="1.4"/><circle cx="47" cy="26" r="1.4"/></g>')
    return "\n".join(body)


ICONS = {
    "can": icon_can, "mist": icon_mist, "ice": icon_ice, "perfume": icon_perfume,
    "talk": icon_talk, "boot": icon_boot, "arch": icon_arch, "lotus": icon_lotus,
    "lantern": icon_lantern, "table": icon_table, "autopot": icon_autopot,
    "stones": icon_stones, "harvestpot": icon_harvestpot, "scissors": icon_scissors,
    "tyrepalm": icon_tyrepalm, "lanternrail": icon_lanternrail,
    "stringlights": icon_stringlights,
}
# What a slot icon's note says it shows, where that is more than its kind.
ICON_NOTES = {
    "table": "the long potting table the garden gets",
    "stringlights": "the rooftop's string lights, a swag of bulbs between two poles",
}

GREY = ('  <defs><filter id="grey" x="0" y="0" width="1" height="1">'
        '<feColorMatrix type="saturate" values="0.1"/></filter></defs>\n')


def slot_icon(kind, speed):
    return svg(64, 64, ICONS[kind]() + "\n" + (chevrons(speed) + "\n" if speed else ""),
               f"The shop's slot icon: {ICON_NOTES.get(kind, kind)}"
               + (f", {speed} speed mark(s)" if speed else "") + ".")


def blocked_icon(kind, speed):
    body = ICONS[kind]() + "\n" + (chevrons(speed) + "\n" if speed else "")
    return svg(64, 64, f'  <g filter="url(#grey)" opacity="0.55">\n{body}  </g>\n',
               f"The slot icon {kind} greyed out: not on sale yet.", GREY)


def drag_autopot():
    return svg(96, 96, '  <g transform="scale(1.5)">\n' + icon_autopot() + "\n  </g>\n",
               "The automatic pot's picture under the pointer while a pot is chosen for it.")


# ----------------------------------------------------------------------------------- pots

def pot_file(root, venue, capacity):
    path = os.path.join(root, "content", "images", "pots", f"venue{venue}", str(capacity - 1),
                        "pot0.svg")
    with open(path) as f:
        return f.read()


def unique_ids(text, prefix):
    """Gives the clip paths of an embedded drawing names of their own."""
    return re.sub(r'(id="|url\(#)([A-Za-z0-9_]+)', lambda m: m.group(1) + prefix + m.group(2),
                  text)


def drag_pot(root, venue, capacity):
    w, h = POT_SIZES[capacity]
    body = unique_ids(inner(pot_file(root, venue, capacity)), "d")
    return svg(w, h, f'  <g opacity="0.9">{body}  </g>\n',
               f"Venue {venue}'s pot for {capacity} plant(s) under the pointer, drawn from its "
               "top-left corner like the pot.")


def ghost_pot():
    w, h = POT_SIZES[1]
    shape = ("M13 20 L107 20 L107 35 L97 35 C96 45 93 70 87 92 Q60 102 33 92 C27 70 24 45 23 35 "
             "L13 35 Z")
    body = [
        f'  <path d="{shape}" fill="#ffffff" opacity="0.35"/>',
        f'  <path d="{shape}" fill="none" stroke="{GOLD}" stroke-width="5" '
        'stroke-linejoin="round" stroke-dasharray="12 7"/>',
        f'  <path d="{shape}" fill="none" stroke="{GOLD_O}" stroke-width="1.5" '
        'stroke-linejoin="round" opacity="0.6"/>',
    ]
    return svg(w, h, "\n".join(body) + "\n",
               "Where the lesson wants the pot: a dashed gold outline of a small pot.")


def select_pot(root, venue, capacity):
    w, h = POT_SIZES[capacity]
    k = 0.7
    body = unique_ids(inner(pot_file(root, venue, capacity)), "s")
    return svg(round(w * k), round(h * k), f'  <g transform="scale({k})">{body}  </g>\n',
               f"Venue {venue}'s pot for {capacity} plant(s) on a pack card.")


# ------------------------------------------------------------------------- pack dialog

def pack_dialog():
    w, h = 640, 440
    body = [
        f'  <rect x="12" y="30" width="{w - 16}" height="{h - 34}" rx="28" fill="{SHADOW}" '
        'opacity="0.25"/>',
        f'  <rect x="6.5" y="22.5" width="{w - 15}" height="{h - 30}" rx="28" fill="{WOOD}"/>',
        f'  <rect x="6.5" y="{h - 48}" width="{w - 15}" height="40" rx="20" fill="{WOOD_S}"/>',
        f'  <path d="M32 30 L420 30" stroke="{WOOD_H}" stroke-width="5" stroke-linecap="round"/>',
        f'  <rect x="24" y="40" width="{w - 50}" height="{h - 64}" rx="18" fill="{CREAM}"/>',
        f'  <rect x="24" y="{h - 64}" width="{w - 50}" height="40" rx="14" fill="{CREAM_S}"/>',
        f'  <rect x="24" y="40" width="{w - 50}" height="{h - 64}" rx="18" fill="none" '
        f'stroke="{WOOD_O}" stroke-width="2.4"/>',
        f'  <rect x="6.5" y="22.5" width="{w - 15}" height="{h - 30}" rx="28" fill="none" '
        f'stroke="{WOOD_O}" stroke-width="3"/>',
    ]
    # The title ribbon across the top, its tails folded behind.
    rx0, rx1, ry0, ry1 = 90, w - 90, 4, 58
    body += [
        f'  <path d="M{rx0 - 40} {ry0 + 16} L{rx0 + 10} {ry0 + 16} L{rx0 + 10} {ry1 + 10} '
        f'L{rx0 - 40} {ry1 + 10} L{rx0 - 24} {(ry0 + ry1) / 2 + 13} Z" fill="{TEAL_S}" '
        f'stroke="{TEAL_O}" stroke-width="3" stroke-linejoin="round"/>',
        f'  <path d="M{rx1 + 40} {ry0 + 16} L{rx1 - 10} {ry0 + 16} L{rx1 - 10} {ry1 + 10} '
        f'L{rx1 + 40} {ry1 + 10} L{rx1 + 24} {(ry0 + ry1) / 2 + 13} Z" fill="{TEAL_S}" '
        f'stroke="{TEAL_O}" stroke-width="3" stroke-linejoin="round"/>',
        f'  <rect x="{rx0}" y="{ry0}" width="{rx1 - rx0}" height="{ry1 - ry0}" rx="8" '
        f'fill="{TEAL}"/>',
        f'  <rect x="{rx0}" y="{ry1 - 16}" width="{rx1 - rx0}" height="16" rx="6" '
        f'fill="{TEAL_S}"/>',
        f'  <path d="M{rx0 + 14} {ry0 + 9} L{rx1 - 120} {ry0 + 9}" stroke="{TEAL_H}" '
        'stroke-width="4" stroke-linecap="round"/>',
        f'  <rect x="{rx0}" y="{ry0}" width="{rx1 - rx0}" height="{ry1 - ry0}" rx="8" '
        f'fill="none" stroke="{TEAL_O}" stroke-width="3"/>',
    ]
    for x, y in ((52, 412), (588, 412)):
        body.append(flower(x, y, 9))
    return svg(w, h, "\n".join(body) + "\n",
               "The pot pack dialog: a cream board in a wooden frame with a teal title ribbon.")


def flower(cx, cy, r):
    petals = []
    for i in range(6):
        a = math.pi * 2 * i / 6
        px, py = cx + math.cos(a) * r, cy + math.sin(a) * r
        fill = PINK_S if py > cy + 1 else PINK
        petals.append(f'  <circle cx="{px:.1f}" cy="{py:.1f}" r="{r * 0.72:.1f}" fill="{fill}" '
                      f'stroke="{PINK_O}" stroke-width="2.4"/>')
    petals.append(f'  <circle cx="{cx}" cy="{cy}" r="{r * 0.62:.1f}" fill="{GOLD}" '
                  f'stroke="{GOLD_O}" stroke-width="2.4"/>')
    return "\n".join(petals)


def pack_card():
    w, h = 180, 220
    body = [
        f'  <rect x="7" y="10" width="{w - 10}" height="{h - 12}" rx="18" fill="{SHADOW}" '
        'opacity="0.25"/>',
        f'  <rect x="4.5" y="4.5" width="{w - 11}" height="{h - 11}" rx="18" fill="{WOOD_H}"/>',
        f'  <rect x="14" y="52" width="{w - 30}" height="{h - 66}" rx="12" fill="#fffdf5"/>',
        f'  <rect x="14" y="{h - 36}" width="{w - 30}" height="22" rx="10" fill="{CREAM_S}"/>',
        f'  <path d="M14 {h - 60} Q{w / 2} {h - 72} {w - 16} {h - 60}" fill="none" '
        f'stroke="{CREAM_S}" stroke-width="2"/>',
        f'  <rect x="14" y="52" width="{w - 30}" height="{h - 66}" rx="12" fill="none" '
        f'stroke="{WOOD_S}" stroke-width="2.2"/>',
        f'  <rect x="10" y="10" width="{w - 22}" height="36" rx="12" fill="{TEAL}"/>',
        f'  <rect x="10" y="30" width="{w - 22}" height="16" rx="7" fill="{TEAL_S}"/>',
        f'  <path d="M20 16 L90 16" stroke="{TEAL_H}" stroke-width="3" stroke-linecap="round"/>',
        f'  <rect x="10" y="10" width="{w - 22}" height="36" rx="12" fill="none" '
        f'stroke="{TEAL_O}" stroke-width="2.4"/>',
        f'  <rect x="4.5" y="4.5" width="{w - 11}" height="{h - 11}" rx="18" fill="none" '
        f'stroke="{WOOD_O}" stroke-width="3"/>',
    ]
    return svg(w, h, "\n".join(body) + "\n",
               "A pack's card: a teal label strip for its name over a light well for its pots.")


def pack_card_glow():
    w, h = 204, 244
    body = [
        f'  <rect x="5" y="5" width="{w - 10}" height="{h - 10}" rx="24" fill="none" '
        f'stroke="{GOLD}" stroke-width="8"/>',
        f'  <rect x="2" y="2" width="{w - 4}" height="{h - 4}" rx="26" fill="none" '
        f'stroke="{GOLD_O}" stroke-width="2" opacity="0.7"/>',
        f'  <rect x="10.5" y="10.5" width="{w - 21}" height="{h - 21}" rx="19" fill="none" '
        f'stroke="{GOLD_H}" stroke-width="2"/>',
        starburst(w - 18, 18, 14, GOLD, GOLD_O, 5),
        f'  <path d="M{w - 24} 18 L{w - 19} 23 L{w - 11} 12" fill="none" stroke="{GOLD_O}" '
        'stroke-width="3" stroke-linecap="round" stroke-linejoin="round"/>',
    ]
    return svg(w, h, "\n".join(body) + "\n", "The chosen pack's gold frame and tick.")


def flo():
    """Flo, the neighbour who brings the pots: Maren's figure in her own colours, with glasses,
    holding a gift-wrapped pot."""
    saved = {k: getattr(marengen, k) for k in ("HAIR", "HAIR_S", "HAIR_H", "SHIRT", "SHIRT_S",
                                               "APRON", "APRON_S", "APRON_H", "APRON_O",
                                               "TROUSERS", "TROUSERS_S", "OUT")}
    marengen.HAIR, marengen.HAIR_S, marengen.HAIR_H = "#d9d4e4", "#b4aec4", "#f4f1fa"
    marengen.SHIRT, marengen.SHIRT_S = "#b78ae6", "#9468c7"
    marengen.APRON, marengen.APRON_S, marengen.APRON_H, marengen.APRON_O = (
        "#ffd0e3", "#ff86b6", "#fff0f6", "#8f2755")
    marengen.TROUSERS, marengen.TROUSERS_S = "#6a5a8a", "#54466f"
    marengen.OUT = "#4a2a4a"
    try:
        body = marengen.figure({"name": "Flo", "view": "front", "arms_front": True,
                                "larm": (-10, 80), "rarm": (10, -80),
                                "face": {"eyes": "happy", "mouth": "open", "blush": True}})
    finally:
        for k, v in saved.items():
            setattr(marengen, k, v)
    figure = inner(body)
    cx, cy = 55, 34
    glasses = (f'<circle cx="{cx - 7.5}" cy="{cy + 2}" r="5.5" fill="#ffffff" fill-opacity="0.3" '
               f'stroke="#4a2a4a" stroke-width="2"/><circle cx="{cx + 7.5}" cy="{cy + 2}" r="5.5" '
               f'fill="#ffffff" fill-opacity="0.3" stroke="#4a2a4a" stroke-width="2"/>'
               f'<path d="M{cx - 2} {cy + 1} L{cx + 2} {cy + 1}" stroke="#4a2a4a" '
               'stroke-width="2"/>')
    gift = "\n".join([
        small_pot(33, 96, 44, 34),
        f'  <path d="M36 100 L74 100 M55 96 L55 130" stroke="{PINK}" stroke-width="4"/>',
        f'  <path d="M55 96 Q44 84 48 94 Q50 98 55 96 Q66 84 62 94 Q60 98 55 96 Z" '
        f'fill="{PINK}" stroke="{PINK_O}" stroke-width="2"/>',
    ])
    k = 1.2
    return svg(132, 216, f'  <g transform="scale({k})">{figure}{glasses}\n{gift}\n  </g>\n',
               "Flo, the neighbour who brings new pots, holding one gift-wrapped.")


def tab_picture(root, number, caption):
    with open(os.path.join(root, "content", "images", "editor", "buttons",
                           f"tab{number}bt.svg")) as f:
        tab = inner(f.read())
    body = [
        f'  <g transform="translate(10 10)">{tab}</g>',
        f'  <rect x="6" y="6" width="128" height="64" rx="16" fill="none" stroke="{GOLD}" '
        'stroke-width="5"/>',
        word(70, 62, caption, 13, "#442302", "#ffffff", 3),
    ]
    return svg(140, 76, "\n".join(body) + "\n", f"The lesson's picture of the {caption} tab.")


# ----------------------------------------------------------------------------- layout

def placement(name, x, y, note=None):
    out = []
    if note:
        out.append(f"    <!-- {note} -->")
    out += [f'    <specification id="{name}">', f"        <position_x>{x}</position_x>",
            f"        <position_y>{y}</position_y>", "    </specification>"]
    return out


def level_packs(root):
    """The pot groups of every level file that offers packs, by level number (the normal
    file's when both modes have one)."""
    packs = {}
    for path in sorted(glob.glob(os.path.join(root, "assets", "levels", "level*.xml"))):
        m = re.match(r"level(\d+)(_hard)?\.xml$", os.path.basename(path))
        if not m:
            continue
        level, hard = int(m.group(1)), bool(m.group(2))
        if hard and level in packs:
            continue
        try:
            tree = ET.parse(path).getroot()
        except ET.ParseError:
            continue
        section = tree.find("newPots")
        if section is None:
            continue
        groups = []
        for group in section:
            groups.append([int((pot.text or "0").strip() or 0) for pot in group])
        if groups:
            packs[level] = groups
    return packs


# Pack cards by the number of packs: their centres on the dialog.
PACK_CARDS = {1: [0], 2: [-110, 110], 3: [-205, 0, 205]}
PACK_CARD_Y = 20


def pot_spots(count):
    """Where the pots of one pack stand on its card, top to bottom."""
    if count <= 1:
        return [(0, 38)]
    top, bottom = 2, 78
    step = (bottom - top) / (count - 1)
    return [(int((i % 2) * 2 - 1) * (6 if count > 2 else 0), int(top + i * step))
            for i in range(count)]


def placements(root):
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           "<!-- The garden shop between levels (written by tools/content/shopgen: rerun it rather "
           "than editing here).",
           "     The money counter, the ornaments and the pack dialog count from the screen's "
           "top-left corner; the sign, the",
           "     tab captions and badges and the description from the editor's layer at the "
           "screen's centre; a slot's",
           "     pieces from the slot's centre. -->", "<version>"]
    out += placement("edit_money_backgound", 906, 612,
                     "The money counter on the shelf's right edge, the coin in its well and the "
                     "balance in the till window.")
    out += placement("countermoneyicon", -66, -1)
    out += placement("edit_money", 22, 3)
    out += placement("ornaments", 512, 64, "The garland over the top of the screen.")
    out += placement("store", 0, -302, "The store sign hanging from the garland's middle.")
    out += placement("garden_store_label", 26, 32)
    out += placement("editor_pots_label", -425, 268,
                     "The captions of the two tabs, on the cards' lower band.")
    out += placement("editor_upg_label", -300, 268)
    for i in range(1, 4):
        out += placement(f"bt_edit_new_tab_{i}", -384 + 130 * (i - 1), 208,
                         "The NEW tag on a tab's top right corner." if i == 1 else None)
    out += placement("edit_desciption", 84, 218,
                     "The item's description (and the location warning) over the lawn, just above "
                     "the shelf.")
    out += placement("bt_edit_unblock_ico", -24, 26,
                     "On a slot: the coin (or the plant still to harvest) at the lower left, the "
                     "price (or the harvest count) beside it, the NEW badge at the upper right.")
    out += placement("bt_edit_unblock_text", 66, 14)
    out += placement("bt_edit_new", 34, -34)
    names = sorted(set(UPGRADES) | {"pot1", "pot2", "pot3"})
    for i, name in enumerate(names):
        out += placement(f"offset_bt_ico_upgrades_{name}", 0, -8,
                         "Each item's icon in its slot, lifted clear of the price." if i == 0
                         else None)
    # The pack dialog.
    out += placement("edit_select_pots", 512, 372,
                     "The pot pack dialog at the screen's centre, its title in the ribbon.")
    out += placement("select_pot_message", 0, -165)
    for n, xs in PACK_CARDS.items():
        for i, x in enumerate(xs, 1):
            out += placement(f"edit_button_pot_{n}_{i}", x, PACK_CARD_Y,
                             "Pack cards by the number of packs and the pack's number."
                             if (n, i) == (1, 1) else None)
    out += placement("select_pot_bt_text", 0, -56, "On a card: its name in the teal strip.")
    first = True
    for level, groups in sorted(level_packs(root).items()):
        j = 1
        for group in groups:
            for x, y in pot_spots(len(group)):
                out += placement(f"select_pot_lvl{level}_{j}", x, y,
                                 "A level's pot pictures on their cards, numbered across the "
                                 "packs." if first else None)
                first = False
                j += 1
    out += placement("select_pot_bt_done", 0, 178, "The DONE button under the cards.")
    # The caption's box is 70 high and its line sits at the box's top: the box centre stands
    # below the button's, so the line is in the middle of the button.
    out += placement("text_button_small1", 0, 18)
    out += placement("flo_loc", -372, 96, "Flo beside the dialog, bringing the pots.")
    out += placement("descript_select", 582, 261,
                     "The hovered pack's description on the dialog's board, under the ribbon.")
    out += placement("tutorial2_upgradestab", 150, 24,
                     "The tab pictures in the level-2 lesson's boxes.")
    out += placement("tutorial2_potstab", 150, 24)
    out.append("</version>")
    return "\n".join(out) + "\n"


def placement_names(root):
    return re.findall(r'specification id="([^"]+)"', placements(root))


# ------------------------------------------------------------------------------- writing

# Under --check: the files whose committed text differs from what would be written.
STALE = None


def write_if_changed(path, text):
    old = None
    if os.path.exists(path):
        with open(path) as src:
            old = src.read()
        if old == text:
            return
    if STALE is not None:
        STALE.append(path)
        diff = difflib.unified_diff((old or "").splitlines(True), text.splitlines(True),
                                    f"{path} (committed)", f"{path} (shopgen)")
        sys.stderr.writelines(list(diff)[:60])
        return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)


def replace_block(path, lines, begin, end):
    with open(path) as src:
        text = src.read().split("\n")
    if begin in text:
        a, b = text.index(begin), text.index(end)
        text = text[:a + 1] + lines + text[b:]
    else:
        if text and text[-1] == "":
            text = text[:-1]
        text += [begin] + lines + [end, ""]
    write_if_changed(path, "\n".join(text))


POT_WORDS = {0: "a small pot for one plant", 1: "a pot for two plants",
             2: "a long planter for three plants"}


def pack_strings(root):
    """The pack descriptions: one per level digit and pack, as the game names them
    ("select_pot" + level % 10 + "_" + pack). Levels that share a digit share the texts, so
    their packs must match."""
    texts = {}
    for level, groups in sorted(level_packs(root).items()):
        for i, group in enumerate(groups, 1):
            words = [POT_WORDS.get(kind, "a pot") for kind in group]
            text = (" and ".join(words) if len(words) < 3
                    else ", ".join(words[:-1]) + " and " + words[-1])
            text = f"Pack {i}: {text}."
            key = f"select_pot{level % 10}_{i}"
            if texts.get(key, text) != text:
                raise SystemExit(f"shopgen: level {level}'s pack {i} differs from another level's "
                                 f"with the same digit ({key})")
            texts[key] = text
    return sorted(texts.items())


def insert_strings(path, root):
    begin, end = "   <!-- shopgen: begin -->", "   <!-- shopgen: end -->"
    rows = [f'   <Row><Cell><Data ss:Type="String">{label}</Data></Cell><Cell><Data '
            f'ss:Type="String">{text}</Data></Cell></Row>'
            for label, text in STRINGS + pack_strings(root)]
    with open(path) as src:
        text = src.read().split("\n")
    if begin in text:
        a, b = text.index(begin), text.index(end)
        text = text[:a + 1] + rows + text[b:]
    else:
        at = text.index("  </Table>")
        text = text[:at] + [begin] + rows + [end] + text[at:]
    write_if_changed(path, "\n".join(text))


def main():
    global STALE
    args = sys.argv[1:]
    if args[:1] == ["--check"]:
        STALE = []
        args = args[1:]
    if len(args) != 1:
        sys.stderr.write(__doc__)
        return 2
    root = args[0]
    images = {}  # asset name -> (drawing path under content/images, width, height, text)

    def add(asset, drawing, w, h, text):
        images[asset] = (drawing, w, h, text)

    add("editor/moneycounter", "editor/shop/moneycounter.svg", 200, 66, money_counter())
    add("editor/moneyicon", "editor/shop/moneyicon.svg", 36, 36, money_icon())
    add("editor/store", "editor/shop/store.svg", 300, 124, store_sign())
    add("editor/ornaments/ornaments", "editor/shop/ornaments.svg", 1024, 128, ornaments())
    add("editor/startnewupgrade", "editor/shop/startnewupgrade.svg", 48, 48, new_badge())
    add("editor/startnewupgrade_h", "editor/shop/startnewupgrade_h.svg", 48, 48,
        new_badge_glow())
    add("editor/newupgrades", "editor/shop/newupgrades.svg", 60, 32, new_tab_badge())
    for name, (kind, speed, _) in UPGRADES.items():
        add(f"editor/buttons/{name}", f"editor/shop/icons/{name}.svg", 64, 64,
            slot_icon(kind, speed))
        add(f"editor/buttons/item_block/{name}", f"editor/shop/icons/{name}_block.svg", 64, 64,
            blocked_icon(kind, speed))
    for name in DRAG_UPGRADES:
        add(f"editor/dragobject/{name}", f"editor/shop/drag/{name}.svg", 96, 96, drag_autopot())
    for venue in VENUES:
        for capacity, (w, h) in POT_SIZES.items():
            add(f"editor/dragobject/pot{capacity}v{venue}",
                f"editor/shop/drag/pot{capacity}v{venue}.svg", w, h,
                drag_pot(root, venue, capacity))
            add(f"editor/selectpot/v{venue}/pot{capacity}",
                f"editor/shop/selectpot/v{venue}/pot{capacity}.svg", round(w * 0.7),
                round(h * 0.7), select_pot(root, venue, capacity))
    add("editor/dragobject/pot_h", "editor/shop/drag/pot_h.svg", 120, 110, ghost_pot())
    add("editor/selectpot/dialog", "editor/shop/selectpot/dialog.svg", 640, 440, pack_dialog())
    add("editor/selectpot/box", "editor/shop/selectpot/box.svg", 180, 220, pack_card())
    add("editor/selectpot/box_h", "editor/shop/selectpot/box_h.svg", 204, 244, pack_card_glow())
    add("editor/selectpot/flo", "editor/shop/selectpot/flo.svg", 132, 216, flo())
    add("tutorial/tutorial_img/potstab", "editor/shop/tutorial_potstab.svg", 140, 76,
        tab_picture(root, 1, "Pots"))
    add("tutorial/tutorial_img/upgradestab", "editor/shop/tutorial_upgradestab.svg", 140, 76,
        tab_picture(root, 2, "Upgrades"))

    lines = ["# Written by tools/content/shopgen: rerun it rather than editing here.",
             "# The garden shop: money counter, store sign, ornaments, badges, the items' icons "
             "and blocked looks,",
             "# the pictures under the pointer, the pot pack dialog and the lesson's tab "
             "pictures."]
    for asset, (drawing, w, h, text) in images.items():
        write_if_changed(os.path.join(root, "content", "images", drawing), text)
        lines.append(f"image {asset:44} {drawing:46} {w}x{h}")
    replace_block(os.path.join(root, "content", "images.txt"), lines,
                  "# shopgen: begin", "# shopgen: end")
    # A venue's pot pictures load and drop with its venue (catalogue group "venue<V>").
    def row(asset):
        venue = re.search(r"^editor/(?:dragobject/pot\d+v|selectpot/v)(\d+)", asset)
        return f"{asset},image,,venue{venue.group(1)}" if venue else f"{asset},image"
    replace_block(os.path.join(root, "assets", "assets.csv"),
                  [row(asset) for asset in images], "* shopgen: begin", "* shopgen: end")
    manifest = ([f"image {asset}" for asset in images]
                + [f"placement {p}" for p in placement_names(root)]
                + [f"label {label}" for label, _ in STRINGS + pack_strings(root)]
                + ["sound audio/sfx/ui_purchase", "sound audio/sfx/ui_pot_drop",
                   "sound audio/sfx/ui_pot_grab", "sound audio/sfx/ui_flos_gift"])
    replace_block(os.path.join(root, "tools", "contentcheck", "manifest.txt"), manifest,
                  "# shopgen: begin", "# shopgen: end")
    write_if_changed(os.path.join(root, "assets", "placements", "shop.xml"), placements(root))
    insert_strings(os.path.join(root, "assets", "strings.xml"), root)
    if STALE is not None:
        # A drawing of the shop's that no line lists any more is left over from a removed item.
        shop = os.path.join(root, "content", "images", "editor", "shop")
        drawn = {os.path.join(root, "content", "images", d) for d, _, _, _ in images.values()}
        for folder, _, files in os.walk(shop):
            STALE += sorted(path for path in (os.path.join(folder, f) for f in files)
                            if path not in drawn)
    if STALE:
        sys.stderr.write("shopgen: these files are not what shopgen writes; teach the change to "
                         "tools/content/shopgen/shopgen.py, or rerun it if they are stale:\n"
                         + "".join(f"  {path}\n" for path in STALE))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
