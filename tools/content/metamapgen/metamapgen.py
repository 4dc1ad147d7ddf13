#!/usr/bin/env python3
"""metamapgen: draws the venue map, its venue pictures and level stones, the player chooser's
name plates and the loading board.

    metamapgen.py <content/images folder>

The map (metamap/map.svg, and map_zoom.svg once the fourth venue is done) is one 1024x768
picture: a sky with five round venue signs on posts along the hill line (on the first map the
fifth sign is still hidden in a cloud bank, with no padlock: the game puts a closed venue's
padlock on its sign), a meadow with a winding sand path and ten paving pads where the level
stones stand (the positions of metamap/btnpos*.csv), and the wooden board at the bottom on
which the game writes the venue, the level and the best score. Each venue sign
(metamap/venue1..5.svg, 180x180) shows its venue in its palette (content/README.md); its
highlight (venue1_h..5_h.svg) is a gold glow drawn over the whole map at that sign. Rerun after a
change and commit the output.
"""
import math
import os
import sys

OUT_W, OUT_H = 1024, 768
# Centres of the five venue signs, and of the ten level stones (top-left + 32).
SIGNS = [(112, 168), (312, 168), (512, 168), (712, 168), (912, 168)]
STONES = [(96, 566), (196, 604), (306, 586), (390, 512), (480, 446),
          (582, 420), (684, 446), (772, 512), (866, 566), (958, 520)]
SIGN_R = 80

GRASS, GRASS_S, GRASS_H, GRASS_O = "#a8d66f", "#8cc259", "#c8ea96", "#3f6b22"
WOOD, WOOD_S, WOOD_H, WOOD_O = "#c68a4c", "#a56b33", "#e8b47a", "#5c3714"
CREAM = "#fff8e6"
SAND, SAND_S, SAND_H, SAND_O = "#ecd9a8", "#d9c08a", "#f7ecc9", "#8a6a34"
GOLD, GOLD_O = "#ffd140", "#6b2d16"


def svg(w, h, comment, body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 %d %d" width="%d" height="%d">\n'
            '  <!-- %s -->\n%s</svg>\n' % (w, h, w, h, comment, body))


def cloud(x, y, s, fill="#ffffff", outline="#9fb8c8"):
    parts = [(0, 0, 22), (24, -10, 26), (52, -2, 22), (74, 6, 16), (-20, 8, 15)]
    body = "".join('<circle cx="%.1f" cy="%.1f" r="%.1f"/>' % (x + dx * s, y + dy * s, r * s)
                   for dx, dy, r in parts)
    base = '<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" rx="%.1f"/>' % (
        x - 30 * s, y + 2 * s, 116 * s, 20 * s, 10 * s)
    return ('<g fill="none" stroke="%s" stroke-width="3">%s%s</g>'
            '<g fill="%s">%s%s</g>' % (outline, body, base, fill, body, base))


def tuft(x, y):
    return ('<path d="M %d %d q -4 -10 -8 -12 M %d %d q 0 -12 2 -15 M %d %d q 4 -9 9 -11" '
            'fill="none" stroke="%s" stroke-width="2.2" stroke-linecap="round"/>'
            % (x, y, x, y, x, y, GRASS_O))


def daisy(x, y, petal="#ffffff", heart="#ffd95a"):
    petals = "".join('<ellipse cx="%.1f" cy="%.1f" rx="3.2" ry="2.2" transform="rotate(%d %.1f %.1f)"/>'
                     % (x + 4 * math.cos(math.radians(a)), y + 4 * math.sin(math.radians(a)), a,
                        x + 4 * math.cos(math.radians(a)), y + 4 * math.sin(math.radians(a)))
                     for a in range(0, 360, 60))
    return ('<g fill="%s" stroke="#9a8aa8" stroke-width="1">%s</g><circle cx="%d" cy="%d" r="2.4" '
            'fill="%s"/>' % (petal, petals, x, y, heart))


def bush(x, y, s, base=GRASS_S, shade="#6fa548", outline=GRASS_O, berry="#ff86b6"):
    circles = [(-26, 0, 20), (0, -12, 26), (26, 0, 20)]
    out = ['<ellipse cx="%.1f" cy="%.1f" rx="%.1f" ry="%.1f" fill="#4a2a14" opacity="0.25"/>'
           % (x, y + 18 * s, 48 * s, 8 * s)]
    out.append('<g fill="%s" stroke="%s" stroke-width="3">' % (base, outline) + "".join(
        '<circle cx="%.1f" cy="%.1f" r="%.1f"/>' % (x + dx * s, y + dy * s, r * s)
        for dx, dy, r in circles) + '</g>')
    out.append('<g fill="%s">' % base + "".join(
        '<circle cx="%.1f" cy="%.1f" r="%.1f"/>' % (x + dx * s, y + dy * s, r * s - 1.5)
        for dx, dy, r in circles) + '</g>')
    out.append('<path d="M %.1f %.1f q 20 12 50 0" fill="none" stroke="%s" stroke-width="6" '
               'stroke-linecap="round"/>' % (x - 24 * s, y + 8 * s, shade))
    out.append('<path d="M %.1f %.1f q 6 -10 18 -12" fill="none" stroke="%s" stroke-width="4" '
               'stroke-linecap="round"/>' % (x - 12 * s, y - 20 * s, GRASS_H))
    for dx, dy in [(-22, -4), (6, -18), (20, 4)]:
        out.append('<circle cx="%.1f" cy="%.1f" r="%.1f" fill="%s" stroke="#8f2755" '
                   'stroke-width="1.5"/>' % (x + dx * s, y + dy * s, 3.5 * s, berry))
    return "".join(out)


def path_d(points):
    """A smooth path through the points (Catmull-Rom turned into cubic curves)."""
    pts = [points[0]] + points + [points[-1]]
    d = "M %d %d" % points[0]
    for i in range(1, len(pts) - 2):
        p0, p1, p2, p3 = pts[i - 1], pts[i], pts[i + 1], pts[i + 2]
        c1 = (p1[0] + (p2[0] - p0[0]) / 6.0, p1[1] + (p2[1] - p0[1]) / 6.0)
        c2 = (p2[0] - (p3[0] - p1[0]) / 6.0, p2[1] - (p3[1] - p1[1]) / 6.0)
        d += " C %.1f %.1f %.1f %.1f %d %d" % (c1[0], c1[1], c2[0], c2[1], p2[0], p2[1])
    return d


def board(x, y, w, h):
    return ('<rect x="%d" y="%d" width="%d" height="%d" rx="18" fill="#4a2a14" opacity="0.25"/>'
            '<rect x="%d" y="%d" width="%d" height="%d" rx="18" fill="%s" stroke="%s" stroke-width="3"/>'
            '<path d="M %d %d Q %d %d %d %d L %d %d" fill="none" stroke="%s" stroke-width="5" stroke-linecap="round"/>'
            '<rect x="%d" y="%d" width="%d" height="%d" rx="12" fill="%s" stroke="#6b5a3a" stroke-width="3"/>'
            '<g fill="%s"><circle cx="%d" cy="%d" r="4"/><circle cx="%d" cy="%d" r="4"/>'
            '<circle cx="%d" cy="%d" r="4"/><circle cx="%d" cy="%d" r="4"/></g>'
            % (x + 4, y + 8, w, h, x, y, w, h, WOOD, WOOD_O,
               x + 18, y + 14, x + 20, y + 8, x + 34, y + 8, x + w - 30, y + 8, WOOD_H,
               x + 14, y + 16, w - 28, h - 30, "#f6efd9", WOOD_O,
               x + 8, y + 8, x + w - 8, y + 8, x + 8, y + h - 8, x + w - 8, y + h - 8))


def map_picture(zoom):
    sky = "#fbe1c2" if zoom else "#cfeaf2"
    hill, hill_s = ("#c9c46a", "#aaa54c") if zoom else ("#b7de84", "#9ccb6a")
    o = []
    o.append('<rect width="1024" height="768" fill="%s"/>' % sky)
    if zoom:
        o.append('<circle cx="880" cy="300" r="70" fill="#ffd08f" opacity="0.7"/>')
        o.append('<circle cx="880" cy="300" r="48" fill="#ffb45c"/>')
    else:
        o.append('<circle cx="1000" cy="24" r="62" fill="#fff3b0" opacity="0.7"/>')
        o.append('<circle cx="1000" cy="24" r="40" fill="#ffe066" stroke="#e8b23a" stroke-width="3"/>')
    for x, y, s in [(190, 56, 0.8), (430, 40, 0.7), (640, 70, 0.9)] + ([(1000, 40, 0.6)] if zoom else []):
        o.append(cloud(x, y, s))
    # Far hills, then the near hill line the sign posts stand on.
    o.append('<path d="M 0 300 Q 120 250 260 285 T 540 275 T 820 280 T 1024 270 L 1024 360 L 0 360 Z" '
             'fill="%s" stroke="%s" stroke-width="3"/>' % (hill_s, GRASS_O))
    o.append('<path d="M 0 330 Q 180 300 360 322 T 700 318 T 1024 312 L 1024 768 L 0 768 Z" '
             'fill="%s" stroke="%s" stroke-width="3"/>' % (GRASS, GRASS_O))
    o.append('<path d="M 0 336 Q 180 306 360 328 T 700 324 T 1024 318" fill="none" stroke="%s" '
             'stroke-width="6"/>' % GRASS_H)
    # Mown stripes of the meadow.
    for i, y in enumerate(range(380, 660, 56)):
        o.append('<rect x="0" y="%d" width="1024" height="28" fill="%s" opacity="0.35"/>'
                 % (y, GRASS_S if i % 2 else GRASS_H))
    # Sign posts and their garden at the foot of each post.
    for i, (x, y) in enumerate(SIGNS):
        hidden = (i == 4 and not zoom)
        if not hidden:
            o.append('<rect x="%d" y="%d" width="14" height="90" fill="%s" stroke="%s" stroke-width="3"/>'
                     % (x - 7, y + SIGN_R - 6, WOOD_S, WOOD_O))
            o.append('<rect x="%d" y="%d" width="5" height="80" fill="%s"/>'
                     % (x - 4, y + SIGN_R, WOOD_H))
            o.append('<circle cx="%d" cy="%d" r="%d" fill="%s" stroke="%s" stroke-width="3"/>'
                     % (x, y, SIGN_R + 4, WOOD, WOOD_O))
        o.append(bush(x - 52, 330, 0.6))
        o.append(bush(x + 56, 334, 0.5, berry="#ffd45c"))
    if not zoom:
        # The fifth venue waits behind a cloud bank. It carries no padlock: a closed venue's
        # padlock is the game's, on the venue's sign, and this sign is not up yet.
        x, y = SIGNS[4]
        for dx, dy, s in [(-70, -30, 1.1), (-40, 40, 1.2), (-60, 100, 0.9), (10, 0, 1.0)]:
            o.append(cloud(x + dx, y + dy, s, "#ffffff", "#9fb8c8"))
    # The sand path through the paving pads.
    pts = [(-20, 600)] + STONES + [(1044, 470)]
    d = path_d(pts)
    o.append('<path d="%s" fill="none" stroke="%s" stroke-width="50" stroke-linecap="round" '
             'stroke-linejoin="round"/>' % (d, SAND_O))
    o.append('<path d="%s" fill="none" stroke="%s" stroke-width="44" stroke-linecap="round" '
             'stroke-linejoin="round"/>' % (d, SAND))
    o.append('<path d="%s" fill="none" stroke="%s" stroke-width="8" stroke-linecap="round" '
             'stroke-dasharray="2 26" transform="translate(-6 -6)"/>' % (d, SAND_H))
    for x, y in STONES:
        o.append('<ellipse cx="%d" cy="%d" rx="40" ry="14" fill="#4a2a14" opacity="0.25"/>'
                 % (x + 2, y + 30))
        o.append('<circle cx="%d" cy="%d" r="40" fill="%s" stroke="%s" stroke-width="3"/>'
                 % (x, y, SAND_S, SAND_O))
    # Tufts and flowers on the meadow, kept off the path.
    spots = [(40, 420), (150, 470), (250, 430), (330, 660), (60, 700), (520, 560), (620, 600),
             (740, 620), (900, 660), (980, 610), (440, 640), (210, 520), (820, 400), (950, 420),
             (700, 360), (340, 380), (560, 520), (130, 640)]
    for i, (x, y) in enumerate(spots):
        o.append(tuft(x, y))
        if i % 2 == 0:
            o.append(daisy(x + 14, y - 4, "#ffffff" if i % 4 == 0 else "#ffd0e3"))
    # Corner bushes and the board the game writes on.
    o.append(bush(30, 760, 1.2))
    o.append(bush(1000, 760, 1.1, berry="#ffd45c"))
    o.append(board(292, 652, 424, 112))
    return svg(1024, 768, "The venue map%s: five venue signs on the hill line, the meadow with "
               "the sand path and its ten paving pads, and the board for the level's labels."
               % (" once the fourth venue is done, at sunset" if zoom else ""), "  " + "\n  ".join(o) + "\n")


def venue_scene(v):
    """The inside of a venue sign, in a 180x180 frame with the circle's centre at 90,90."""
    o = []
    if v == 1:
        o += ['<rect width="180" height="180" fill="#f6efd9"/>',
              '<path d="M 0 110 Q 90 96 180 108 L 180 180 L 0 180 Z" fill="#a8d66f"/>',
              '<rect x="52" y="64" width="66" height="48" fill="#fff8e6" stroke="#6b5a3a" stroke-width="3"/>',
              '<path d="M 44 68 L 85 36 L 126 68 Z" fill="#d8703e" stroke="#6b2d16" stroke-width="3"/>',
              '<rect x="78" y="86" width="16" height="26" fill="#8cc259" stroke="#3f6b22" stroke-width="2.4"/>',
              '<rect x="58" y="76" width="14" height="12" fill="#a6d4f5" stroke="#6b5a3a" stroke-width="2"/>',
              '<rect x="100" y="76" width="14" height="12" fill="#a6d4f5" stroke="#6b5a3a" stroke-width="2"/>',
              bush(140, 120, 0.55), bush(36, 124, 0.5),
              '<path d="M 84 180 Q 90 140 86 112" fill="none" stroke="#ecd9a8" stroke-width="14"/>']
    elif v == 2:
        o += ['<rect width="180" height="180" fill="#cfeaf2"/>',
              '<rect y="80" width="180" height="40" fill="#4f9ed8"/>',
              '<path d="M 10 94 q 10 -6 20 0 t 20 0 M 90 104 q 10 -6 20 0 t 20 0" fill="none" stroke="#a6d4f5" stroke-width="3"/>',
              '<rect y="118" width="180" height="62" fill="#e9c892" stroke="#6e4a22" stroke-width="3"/>',
              '<path d="M 0 140 L 180 140 M 0 160 L 180 160" stroke="#c9a16a" stroke-width="2"/>',
              '<rect x="96" y="62" width="5" height="66" fill="#6e4a22"/>',
              '<path d="M 58 66 Q 98 28 140 66 Z" fill="#ff8a6b" stroke="#8a2f1d" stroke-width="3"/>',
              '<path d="M 78 66 Q 98 36 99 66 M 99 66 Q 100 36 120 66" fill="none" stroke="#ffc7b5" stroke-width="2.4"/>',
              '<path d="M 30 150 Q 28 118 50 118 Q 72 118 70 150 Z" fill="#4f9ed8" stroke="#1d4770" stroke-width="3"/>',
              '<circle cx="42" cy="112" r="7" fill="#ff8a6b" stroke="#8a2f1d" stroke-width="2"/>',
              '<circle cx="58" cy="110" r="7" fill="#ff8a6b" stroke="#8a2f1d" stroke-width="2"/>']
    elif v == 3:
        o += ['<rect width="180" height="180" fill="#e8b59a"/>',
              '<rect x="14" y="40" width="46" height="90" fill="#959ba6" stroke="#3d4350" stroke-width="3"/>',
              '<rect x="66" y="20" width="50" height="110" fill="#b7bcc4" stroke="#3d4350" stroke-width="3"/>',
              '<rect x="122" y="52" width="44" height="78" fill="#959ba6" stroke="#3d4350" stroke-width="3"/>',
              '<g fill="#ffe9a8">' + "".join('<rect x="%d" y="%d" width="9" height="10"/>' % (x, y)
                                              for x in (74, 92) for y in (32, 52, 72, 92)) + '</g>',
              '<rect y="126" width="180" height="54" fill="#b7bcc4" stroke="#3d4350" stroke-width="3"/>',
              '<rect x="40" y="120" width="100" height="32" rx="4" fill="#9aa7b3" stroke="#36414d" stroke-width="3"/>',
              '<path d="M 44 128 L 136 128" stroke="#d0d8df" stroke-width="3"/>'] + [
              '<circle cx="%d" cy="%d" r="8" fill="#f25c54" stroke="#7d1f1c" stroke-width="2.4"/>' % (x, y)
              for x, y in [(56, 112), (76, 106), (96, 112), (116, 106), (130, 114)]] + [
              '<path d="M 50 120 q 8 -12 20 -8 M 100 120 q 8 -12 20 -8" fill="none" stroke="#2b5e1d" stroke-width="3"/>']
    elif v == 4:
        o += ['<rect width="180" height="180" fill="#fbe1c2"/>',
              '<path d="M 0 112 Q 90 98 180 110 L 180 180 L 0 180 Z" fill="#c9c46a"/>',
              '<rect x="80" y="70" width="14" height="50" fill="#8a5a34" stroke="#5c3714" stroke-width="3"/>',
              '<circle cx="87" cy="58" r="40" fill="#7cc456" stroke="#2b5e1d" stroke-width="3"/>',
              '<path d="M 60 44 q 10 -16 28 -16" fill="none" stroke="#b4ec7e" stroke-width="5" stroke-linecap="round"/>'] + [
              '<circle cx="%d" cy="%d" r="6" fill="#d9473b" stroke="#6b1712" stroke-width="2"/>' % (x, y)
              for x, y in [(70, 60), (98, 46), (108, 72), (80, 82), (62, 40)]] + [
              '<ellipse cx="40" cy="140" rx="22" ry="16" fill="#f29c38" stroke="#7a3f0c" stroke-width="3"/>',
              '<path d="M 40 124 L 40 156 M 28 128 Q 24 140 28 152 M 52 128 Q 56 140 52 152" fill="none" stroke="#d27c1f" stroke-width="2.4"/>',
              '<path d="M 40 124 q 2 -8 8 -10" fill="none" stroke="#2b5e1d" stroke-width="3"/>',
              '<ellipse cx="136" cy="146" rx="16" ry="12" fill="#f29c38" stroke="#7a3f0c" stroke-width="3"/>']
    else:
        o += ['<rect width="180" height="180" fill="#3f3a6b"/>',
              '<circle cx="130" cy="40" r="14" fill="#fff0b3"/>',
              '<path d="M 0 118 Q 90 104 180 116 L 180 180 L 0 180 Z" fill="#6fa86b"/>',
              '<path d="M 0 50 Q 45 80 90 56 T 180 52" fill="none" stroke="#22422a" stroke-width="2"/>'] + [
              '<g><circle cx="%d" cy="%d" r="8" fill="#ffd45c" stroke="#7a5512" stroke-width="2.4"/>'
              '<circle cx="%d" cy="%d" r="3" fill="#fff0b3"/></g>' % (x, y, x - 2, y - 2)
              for x, y in [(20, 64), (50, 72), (80, 62), (112, 58), (146, 56), (172, 54)]] + [
              '<rect x="56" y="100" width="68" height="8" rx="3" fill="#fff8e6" stroke="#4a2a78" stroke-width="2.4"/>',
              '<rect x="62" y="106" width="5" height="26" fill="#4a2a78"/><rect x="114" y="106" width="5" height="26" fill="#4a2a78"/>',
              bush(32, 128, 0.45, base="#55894f", outline="#22422a", berry="#b78ae6"),
              bush(150, 130, 0.45, base="#55894f", outline="#22422a", berry="#b78ae6")]
    return o


def venue_sign(v):
    body = ['<defs><clipPath id="c"><circle cx="90" cy="90" r="%d"/></clipPath></defs>' % (SIGN_R - 4),
            '<g clip-path="url(#c)">' + "".join(venue_scene(v)) + '</g>',
            '<circle cx="90" cy="90" r="%d" fill="none" stroke="%s" stroke-width="10"/>' % (SIGN_R, WOOD),
            '<circle cx="90" cy="90" r="%d" fill="none" stroke="%s" stroke-width="3"/>' % (SIGN_R + 5, WOOD_O),
            '<circle cx="90" cy="90" r="%d" fill="none" stroke="%s" stroke-width="3"/>' % (SIGN_R - 5, WOOD_O),
            '<path d="M 34 48 A 66 66 0 0 1 84 18" fill="none" stroke="%s" stroke-width="4" stroke-linecap="round"/>' % WOOD_H]
    return svg(180, 180, "Venue %d's sign on the map: the venue in its own colours in a round wooden "
               "frame." % v, "  " + "\n  ".join(body) + "\n")


def venue_highlight(v):
    x, y = SIGNS[v - 1]
    body = ['<circle cx="%d" cy="%d" r="%d" fill="none" stroke="#fff3b0" stroke-width="22" opacity="0.55"/>' % (x, y, SIGN_R + 14),
            '<circle cx="%d" cy="%d" r="%d" fill="none" stroke="%s" stroke-width="7"/>' % (x, y, SIGN_R + 10, GOLD),
            '<circle cx="%d" cy="%d" r="%d" fill="none" stroke="%s" stroke-width="2"/>' % (x, y, SIGN_R + 14, GOLD_O)]
    for a in (30, 150, 270):
        sx = x + (SIGN_R + 24) * math.cos(math.radians(a))
        sy = y + (SIGN_R + 24) * math.sin(math.radians(a))
        body.append('<path d="M %.1f %.1f l 4 -10 l 4 10 l 10 4 l -10 4 l -4 10 l -4 -10 l -10 -4 Z" '
                    'fill="%s" stroke="%s" stroke-width="2"/>' % (sx - 4, sy - 4, GOLD, GOLD_O))
    return svg(1024, 768, "The glow around venue %d's sign, drawn over the whole map." % v,
               "  " + "\n  ".join(body) + "\n")


def stone(kind):
    fill, ring, outline, comment = {
        "level": ("#fff8e6", "#6cc13f", "#285418", "an open level: a cream stone with a green ring"),
        "goal": ("#b4ec7e", "#6cc13f", "#285418", "a won level: a green stone with a daisy"),
        "expert": ("#ffe066", "#ffd140", "#6b2d16", "a level won within the expert time: a gold stone with a star"),
        "off": ("#d9dde3", "#b7bcc4", "#3d4350", "a locked level: a grey stone with a padlock"),
    }[kind]
    o = ['<ellipse cx="33" cy="56" rx="24" ry="6" fill="#4a2a14" opacity="0.25"/>',
         '<circle cx="32" cy="31" r="27" fill="%s" stroke="%s" stroke-width="3"/>' % (ring, outline),
         '<circle cx="32" cy="31" r="20" fill="%s" stroke="%s" stroke-width="2"/>' % (fill, outline),
         '<path d="M 18 24 Q 22 14 32 13" fill="none" stroke="#ffffff" stroke-width="4" stroke-linecap="round" opacity="0.8"/>']
    if kind == "goal":
        o.append(daisy(50, 50).replace('r="2.4"', 'r="3"'))
    if kind == "expert":
        o.append('<path d="M 50 38 l 3.5 7 l 7.5 1 l -5.5 5 l 1.5 7.5 l -7 -3.5 l -7 3.5 l 1.5 -7.5 '
                 'l -5.5 -5 l 7.5 -1 Z" fill="#ffd140" stroke="#6b2d16" stroke-width="2"/>')
    if kind == "off":
        o.append('<g transform="translate(50 48)"><path d="M -5 -2 L -5 -7 Q -5 -12 0 -12 Q 5 -12 5 -7 '
                 'L 5 -2" fill="none" stroke="#36414d" stroke-width="3"/><rect x="-8" y="-3" width="16" '
                 'height="12" rx="3" fill="#9aa7b3" stroke="#36414d" stroke-width="2"/></g>')
    return svg(64, 64, "Level stone, " + comment + ".", "  " + "\n  ".join(o) + "\n")


def select_ring():
    o = ['<circle cx="32" cy="31" r="29" fill="none" stroke="#fff3b0" stroke-width="6" opacity="0.8"/>',
         '<circle cx="32" cy="31" r="29" fill="none" stroke="%s" stroke-width="3" stroke-dasharray="10 5"/>' % GOLD_O,
         '<circle cx="32" cy="31" r="29" fill="none" stroke="%s" stroke-width="2" stroke-dasharray="10 5"/>' % GOLD]
    return svg(64, 64, "The selected level's ring, drawn over its stone.", "  " + "\n  ".join(o) + "\n")


def plate(look):
    fill, frame, outline, comment = {
        "normal": ("#fff8e6", WOOD, WOOD_O, "a player's name plate"),
        "down": ("#f1e2bd", WOOD_S, WOOD_O, "the name plate pressed, or the chosen player"),
        "over": ("#ffffff", "#6cc13f", "#285418", "the name plate under the pointer"),
        "off": ("#e9e6dc", "#cfc8b8", "#9a927e", "an empty player place"),
    }[look]
    o = ['<rect x="6" y="9" width="290" height="44" rx="16" fill="#4a2a14" opacity="%s"/>'
         % ("0.12" if look == "off" else "0.25"),
         '<rect x="3" y="3" width="292" height="46" rx="16" fill="%s" stroke="%s" stroke-width="3"/>' % (frame, outline),
         '<rect x="11" y="9" width="276" height="34" rx="11" fill="%s" stroke="%s" stroke-width="2"/>' % (fill, outline)]
    if look != "off":
        o.append('<path d="M 20 16 Q 22 12 32 12 L 120 12" fill="none" stroke="#ffffff" stroke-width="3" stroke-linecap="round"/>')
        o.append(daisy(272, 26))
    return svg(300, 56, "Player chooser, " + comment + ".", "  " + "\n  ".join(o) + "\n")


def disabled_button():
    o = ['<rect x="3" y="5" width="136" height="29" rx="14" fill="#7a8794"/>',
         '<rect x="3" y="3" width="136" height="28" rx="14" fill="#b7bcc4" stroke="#3d4350" stroke-width="3"/>',
         '<path d="M 16 11 Q 18 8 26 8 L 110 8" fill="none" stroke="#d9dde3" stroke-width="3" stroke-linecap="round"/>']
    return svg(142, 36, "A button that cannot be used now: the pill in slate grey.",
               "  " + "\n  ".join(o) + "\n")


def loading_board():
    o = [board(4, 4, 432, 188)]
    return svg(440, 200, "The loading board: the gardener runs on its left half, the word on its right.",
               "  " + o[0] + "\n")


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "content/images"
    folder = os.path.join(root, "metamap")
    os.makedirs(folder, exist_ok=True)
    files = {"map.svg": map_picture(False), "map_zoom.svg": map_picture(True),
             "select.svg": select_ring(), "button_disable.svg": disabled_button(),
             "loading_board.svg": loading_board()}
    for v in range(1, 6):
        files["venue%d.svg" % v] = venue_sign(v)
        files["venue%d_h.svg" % v] = venue_highlight(v)
    for kind in ("level", "goal", "expert", "off"):
        files["stone_%s.svg" % kind] = stone(kind)
    for look in ("normal", "down", "over", "off"):
        files["plate_%s.svg" % look] = plate(look)
    for name, text in files.items():
        with open(os.path.join(folder, name), "w") as out:
            out.write(text)


if __name__ == "__main__":
    main()
