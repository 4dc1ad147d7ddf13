#!/usr/bin/env python3
"""editorgen: draws the garden editor's screen pieces in the shared UI palette.

    editorgen.py <content/images folder>

The shelf (editor/taback) is a full 1024x768 picture that is empty but for a wooden shelf board
along the bottom: the editor's layer stands at the screen's centre, so the picture and every
placement of the editor's layout count from there. On the board sit the slot frames (cream wells
in a wood rim: normal, under the pointer, pressed, not on sale and locked), the green scroll arrows,
the two tab cards (active and inactive, with a pot and a flower), the gold tab highlight, the
wicker recycle basket, the no-entry sign shown over a refused object, the hover bubble over a pot
and the slot icons (a crate for any item, pots of one to three plants). One outline weight of
3 px, light from the upper left, one shadow and one highlight shape per surface. Rerun after a
change and commit the output.
"""
import math
import os
import sys

# Shared UI palette (content/README.md).
LEAF, LEAF_S, LEAF_H, LEAF_O = "#6cc13f", "#4d9a2e", "#b4ec7e", "#285418"
CREAM = "#fff8e6"
WOOD, WOOD_S, WOOD_H, WOOD_O = "#c68a4c", "#a56b33", "#e8b47a", "#5c3714"
GOLD, GOLD_O = "#ffd140", "#6b2d16"
POT, POT_S, POT_H, POT_O = "#d8703e", "#b9552b", "#f4a272", "#6b2d16"
PINK, PINK_S, PINK_O = "#ff86b6", "#e8639b", "#8f2755"
SHADOW = "#4a2a14"


def svg(w, h, body, note):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {w} {h}">\n  <!-- {note} -->\n{body}</svg>\n')


def shelf():
    top = 640
    body = [
        # The board: a contact shadow on the garden, the wood, its lower shadow band, the top
        # highlight strip, plank seams, and a cream inlay where the slots sit.
        f'  <rect x="0" y="{top - 8}" width="1024" height="12" fill="{SHADOW}" opacity="0.25"/>',
        f'  <rect x="-4" y="{top}" width="1032" height="132" rx="10" fill="{WOOD}"/>',
        f'  <rect x="-4" y="{top + 96}" width="1032" height="36" fill="{WOOD_S}"/>',
        f'  <rect x="8" y="{top + 7}" width="1008" height="8" rx="4" fill="{WOOD_H}"/>',
    ]
    for x in (60, 300, 560, 820):
        body.append(f'  <path d="M{x} {top + 18} L{x} {top + 126}" stroke="{WOOD_S}" '
                    f'stroke-width="2.2" stroke-linecap="round"/>')
    body += [
        f'  <rect x="58" y="{top + 14}" width="710" height="106" rx="16" fill="{CREAM}"/>',
        f'  <rect x="58" y="{top + 100}" width="710" height="20" rx="8" fill="#f1e4c4"/>',
        f'  <rect x="58" y="{top + 14}" width="710" height="106" rx="16" fill="none" '
        f'stroke="{WOOD_O}" stroke-width="2.4"/>',
        f'  <rect x="-4" y="{top}" width="1032" height="132" rx="10" fill="none" '
        f'stroke="{WOOD_O}" stroke-width="3"/>',
    ]
    return svg(1024, 768, "\n".join(body) + "\n",
               "The editor's shelf board along the bottom of the screen; the rest stays clear.")


def slot(kind):
    rim, well, glow = WOOD, CREAM, None
    dy = 0
    if kind == "over":
        rim, glow = WOOD_H, GOLD
    elif kind == "pres":
        rim, well, dy = WOOD_S, "#f3e6c8", 3
    elif kind == "taken":
        rim, well = "#a89f94", "#dedad2"
    elif kind == "locked":
        rim, well = "#9a8f83", "#e4ddd2"
    body = [f'  <rect x="6" y="10" width="82" height="80" rx="16" fill="{SHADOW}" opacity="0.25"/>']
    if glow:
        body.append(f'  <rect x="1.5" y="1.5" width="89" height="89" rx="20" fill="none" '
                    f'stroke="{glow}" stroke-width="3" opacity="0.9"/>')
    body += [
        f'  <rect x="5.5" y="{5.5 + dy}" width="81" height="79" rx="16" fill="{rim}"/>',
        f'  <rect x="13" y="{13 + dy}" width="66" height="64" rx="11" fill="{well}"/>',
        f'  <path d="M19 {17 + dy} L67 {17 + dy}" stroke="#ffffff" stroke-width="4" '
        f'stroke-linecap="round" opacity="0.7"/>',
        f'  <rect x="13" y="{13 + dy}" width="66" height="64" rx="11" fill="none" '
        f'stroke="{WOOD_O}" stroke-width="2"/>',
        f'  <rect x="5.5" y="{5.5 + dy}" width="81" height="79" rx="16" fill="none" '
        f'stroke="{WOOD_O}" stroke-width="3"/>',
    ]
    if kind == "locked":
        body += [
            f'  <rect x="62" y="14" width="22" height="18" rx="4" fill="{GOLD}" stroke="{GOLD_O}" '
            f'stroke-width="2.4"/>',
            f'  <path d="M67 14 L67 9 Q73 2 79 9 L79 14" fill="none" stroke="{GOLD_O}" '
            f'stroke-width="3" stroke-linecap="round"/>',
        ]
    notes = {"normal": "A slot of the shelf: a cream well in a wood rim.",
             "over": "A slot under the pointer: a lighter rim and a gold glow.",
             "pres": "A pressed slot: 3 px lower, a darker rim.",
             "taken": "A slot not on sale now (bought, or dearer than the money): a muted rim.",
             "locked": "A slot locked until enough is harvested: a grey rim, a padlock on top."}
    return svg(92, 92, "\n".join(body) + "\n", notes[kind])


def arrow(direction, kind):
    face, shine, dy = LEAF, LEAF_H, 0
    if kind == "over":
        face, shine = "#86d957", "#d2f7ad"
    elif kind == "pres":
        face, shine, dy = LEAF_S, "#8fd562", 3
    if direction == "left":
        tip = f"M16 {32 + dy} L36 {16 + dy} L36 {48 + dy} Z"
    else:
        tip = f"M40 {32 + dy} L20 {16 + dy} L20 {48 + dy} Z"
    body = [
        f'  <circle cx="29" cy="37" r="25" fill="{SHADOW}" opacity="0.25"/>',
        f'  <circle cx="28" cy="{32 + dy}" r="24.5" fill="{LEAF_S}"/>',
        f'  <circle cx="28" cy="{30 + dy}" r="22" fill="{face}"/>',
        f'  <path d="M14 {22 + dy} Q20 {12 + dy} 32 {11 + dy}" fill="none" stroke="{shine}" '
        f'stroke-width="4" stroke-linecap="round"/>',
        f'  <path d="{tip}" fill="{CREAM}" stroke="{LEAF_O}" stroke-width="3" '
        f'stroke-linejoin="round"/>',
        f'  <circle cx="28" cy="{32 + dy}" r="24.5" fill="none" stroke="{LEAF_O}" '
        f'stroke-width="3"/>',
    ]
    return svg(56, 64, "\n".join(body) + "\n",
               f"A scroll arrow pointing {direction} ({kind}).")


def small_pot(x, y, w, h):
    """A terracotta pot whose rim's top-left corner is (x, y)."""
    rim_h = h * 0.28
    foot = w * 0.18
    return "\n".join([
        f'  <ellipse cx="{x + w / 2}" cy="{y + h + 2}" rx="{w / 2 - 2}" ry="4" fill="{SHADOW}" '
        f'opacity="0.25"/>',
        f'  <path d="M{x + 4} {y + rim_h} L{x + foot} {y + h} L{x + w - foot} {y + h} '
        f'L{x + w - 4} {y + rim_h} Z" fill="{POT}"/>',
        f'  <path d="M{x + w * 0.62} {y + rim_h} L{x + w - foot - 2} {y + h} L{x + w - foot} '
        f'{y + h} L{x + w - 4} {y + rim_h} Z" fill="{POT_S}"/>',
        f'  <path d="M{x + 8} {y + rim_h + 3} L{x + foot + 3} {y + h - 3}" stroke="{POT_H}" '
        f'stroke-width="3" stroke-linecap="round"/>',
        f'  <path d="M{x + 4} {y + rim_h} L{x + foot} {y + h} L{x + w - foot} {y + h} '
        f'L{x + w - 4} {y + rim_h} Z" fill="none" stroke="{POT_O}" stroke-width="3" '
        f'stroke-linejoin="round"/>',
        f'  <rect x="{x}" y="{y}" width="{w}" height="{rim_h}" rx="4" fill="{POT}" '
        f'stroke="{POT_O}" stroke-width="3"/>',
        f'  <rect x="{x + w * 0.6}" y="{y + 2}" width="{w * 0.36}" height="{rim_h - 4}" rx="2" '
        f'fill="{POT_S}"/>',
        f'  <ellipse cx="{x + w / 2}" cy="{y + 4}" rx="{w / 2 - 7}" ry="3" fill="#5b2812"/>',
    ])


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


def tab(number, active):
    face = CREAM if active else WOOD_S
    band = "#f1e4c4" if active else "#8e5a2a"
    icon = small_pot(42, 10, 36, 28) if number == 1 else flower(60, 24, 9)
    dim = "" if active else ('  <rect x="3.5" y="3.5" width="113" height="49" rx="12" '
                             'fill="#3d2a14" opacity="0.18"/>')
    body = [
        f'  <rect x="3.5" y="3.5" width="113" height="49" rx="12" fill="{face}"/>',
        f'  <rect x="3.5" y="36" width="113" height="16" fill="{band}"/>',
        f'  <path d="M16 10 L96 10" stroke="#ffffff" stroke-width="3" stroke-linecap="round" '
        f'opacity="{0.7 if active else 0.25}"/>',
        icon,
        dim,
        f'  <rect x="3.5" y="3.5" width="113" height="49" rx="12" fill="none" stroke="{WOOD_O}" '
        f'stroke-width="3"/>',
    ]
    return svg(120, 56, "\n".join(b for b in body if b) + "\n",
               f"Tab {number} ({'active' if active else 'inactive'}): a card on the shelf's edge.")


def highlight():
    body = [
        f'  <rect x="3" y="3" width="122" height="54" rx="15" fill="none" stroke="{GOLD}" '
        f'stroke-width="5"/>',
        f'  <rect x="1.5" y="1.5" width="125" height="57" rx="16" fill="none" stroke="{GOLD_O}" '
        f'stroke-width="1.5" opacity="0.8"/>',
        f'  <circle cx="116" cy="10" r="4" fill="#fff0b3"/>',
    ]
    return svg(128, 60, "\n".join(body) + "\n", "The gold frame over the current tab.")


def basket():
    body = [
        f'  <ellipse cx="48" cy="88" rx="36" ry="6" fill="{SHADOW}" opacity="0.25"/>',
        # Wicker body, its shadow side, weave lines, the rim and the recycling arrows.
        f'  <path d="M12 34 L20 84 Q48 92 76 84 L84 34 Z" fill="{WOOD}"/>',
        f'  <path d="M58 36 L84 34 L76 84 Q66 88 56 89 Z" fill="{WOOD_S}"/>',
    ]
    for y in (46, 58, 70):
        body.append(f'  <path d="M{14 + (y - 34) * 0.16:.1f} {y} Q48 {y + 6} '
                    f'{82 - (y - 34) * 0.16:.1f} {y}" fill="none" stroke="{WOOD_O}" '
                    f'stroke-width="2" opacity="0.7"/>')
    for x in (30, 48, 66):
        body.append(f'  <path d="M{x} 38 L{x + (x - 48) * 0.12:.1f} 86" stroke="{WOOD_O}" '
                    f'stroke-width="2" opacity="0.6"/>')
    body += [
        f'  <path d="M16 42 L22 80" stroke="{WOOD_H}" stroke-width="3" stroke-linecap="round"/>',
        f'  <path d="M12 34 L20 84 Q48 92 76 84 L84 34 Z" fill="none" stroke="{WOOD_O}" '
        f'stroke-width="3" stroke-linejoin="round"/>',
        f'  <rect x="7.5" y="26.5" width="81" height="12" rx="6" fill="{WOOD_H}" stroke="{WOOD_O}" '
        f'stroke-width="3"/>',
        # Two green arrows chasing each other above the rim.
        f'  <path d="M30 22 A18 12 0 0 1 62 14" fill="none" stroke="{LEAF_O}" stroke-width="8" '
        f'stroke-linecap="round"/>',
        f'  <path d="M30 22 A18 12 0 0 1 62 14" fill="none" stroke="{LEAF}" stroke-width="4" '
        f'stroke-linecap="round"/>',
        f'  <path d="M58 5 L70 14 L56 20 Z" fill="{LEAF}" stroke="{LEAF_O}" stroke-width="2.4" '
        f'stroke-linejoin="round"/>',
    ]
    return svg(96, 96, "\n".join(body) + "\n",
               "The recycle basket: a wicker basket with a green recycling arrow.")


def forbidden():
    body = [
        f'  <circle cx="24" cy="25" r="21" fill="{SHADOW}" opacity="0.25"/>',
        '  <circle cx="24" cy="23" r="20.5" fill="#e8453c"/>',
        '  <path d="M38 33 A19 19 0 0 1 12 38" fill="none" stroke="#b92f28" stroke-width="5"/>',
        '  <rect x="11" y="18.5" width="26" height="9" rx="3" fill="#ffffff" stroke="#7d1f1c" '
        'stroke-width="2"/>',
        '  <path d="M12 14 Q16 8 22 6" fill="none" stroke="#ffb1a9" stroke-width="3" '
        'stroke-linecap="round"/>',
        '  <circle cx="24" cy="23" r="20.5" fill="none" stroke="#7d1f1c" stroke-width="3"/>',
    ]
    return svg(48, 48, "\n".join(body) + "\n", "The no-entry sign over an object that may not go here.")


def roll():
    body = [
        f'  <path d="M22 6 L212 6 Q220 6 220 14 L220 44 Q220 52 212 52 L40 52 L22 62 L26 52 '
        f'L22 52 Q14 52 14 44 L14 14 Q14 6 22 6 Z" fill="{CREAM}" stroke="{WOOD_O}" '
        f'stroke-width="3" stroke-linejoin="round"/>',
        f'  <path d="M26 13 L120 13" stroke="#ffffff" stroke-width="4" stroke-linecap="round"/>',
    ]
    # The bubble fills the top of a taller picture: the game centres the picture a little right
    # of and below the pot's corner, so the bubble floats above the pot with its tail on the rim.
    return svg(228, 200, "\n".join(body) + "\n", "The hint bubble over a pot that can be dragged.")


def board():
    body = [
        f'  <rect x="8" y="14" width="428" height="202" rx="24" fill="{SHADOW}" opacity="0.25"/>',
        f'  <rect x="4.5" y="6.5" width="427" height="201" rx="24" fill="{WOOD}"/>',
        f'  <rect x="4.5" y="170" width="427" height="37" rx="18" fill="{WOOD_S}"/>',
        f'  <path d="M28 14 L300 14" stroke="{WOOD_H}" stroke-width="5" stroke-linecap="round"/>',
        f'  <rect x="20" y="22" width="396" height="166" rx="16" fill="{CREAM}"/>',
        f'  <rect x="20" y="160" width="396" height="28" rx="12" fill="#f1e4c4"/>',
        f'  <path d="M34 32 L200 32" stroke="#ffffff" stroke-width="5" stroke-linecap="round"/>',
        f'  <rect x="20" y="22" width="396" height="166" rx="16" fill="none" stroke="{WOOD_O}" '
        f'stroke-width="2.4"/>',
        f'  <rect x="4.5" y="6.5" width="427" height="201" rx="24" fill="none" stroke="{WOOD_O}" '
        f'stroke-width="3"/>',
    ]
    return svg(440, 220, "\n".join(body) + "\n",
               "The board of the editor's questions: a cream panel in a wood frame.")


def crate():
    body = [
        f'  <ellipse cx="32" cy="58" rx="24" ry="4" fill="{SHADOW}" opacity="0.25"/>',
        f'  <rect x="9.5" y="13.5" width="45" height="43" rx="4" fill="{WOOD}"/>',
        f'  <rect x="36" y="15" width="17" height="40" fill="{WOOD_S}"/>',
        f'  <path d="M12 24 L52 24 M12 46 L52 46" stroke="{WOOD_O}" stroke-width="2"/>',
        f'  <path d="M14 28 L50 43" stroke="{WOOD_H}" stroke-width="5" stroke-linecap="round"/>',
        f'  <rect x="9.5" y="13.5" width="45" height="43" rx="4" fill="none" stroke="{WOOD_O}" '
        f'stroke-width="3"/>',
    ]
    return svg(64, 64, "\n".join(body) + "\n", "A garden item without its own icon: a wooden crate.")


def pot_icon(width):
    return svg(64, 64, small_pot((64 - width) / 2, 18, width, 36) + "\n",
               f"A pot icon, {width} px wide.")


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "content/images"
    out = {
        "editor/taback.svg": shelf(),
        "editor/forbidden.svg": forbidden(),
        "editor/recyclebasket.svg": basket(),
        "editor/roll.svg": roll(),
        "editor/confirm.svg": board(),
        "editor/buttons/slots.svg": slot("normal"),
        "editor/buttons/slots_over.svg": slot("over"),
        "editor/buttons/slots_pres.svg": slot("pres"),
        "editor/buttons/slot_2.svg": slot("taken"),
        "editor/buttons/slots_d.svg": slot("locked"),
        "editor/buttons/tab-highlight.svg": highlight(),
        "editor/buttons/object.svg": crate(),
        "editor/buttons/pot1.svg": pot_icon(34),
        "editor/buttons/pot2.svg": pot_icon(46),
        "editor/buttons/pot3.svg": pot_icon(58),
    }
    for direction in ("left", "right"):
        for kind, suffix in (("normal", ""), ("over", "_over"), ("pres", "_pres")):
            out[f"editor/buttons/bt_{direction}{suffix}.svg"] = arrow(direction, kind)
    for number in (1, 2):
        out[f"editor/buttons/tab{number}bt.svg"] = tab(number, True)
        out[f"editor/buttons/tab{number}bt_inactive.svg"] = tab(number, False)
    for name, text in out.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
