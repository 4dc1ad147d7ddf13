"""The pots of the five venues, by capacity (1, 2 or 3 plants) and look.

Every pot is drawn from its top-left corner in a frame of W x 110 (W = 120, 170, 220 for
capacity 1, 2, 3). The soil opening is at the same place in every venue (centre line y = 20), so
the plants stand on it wherever the pot is. A sown pot is tinted in its plant's colour
(multiplied), so bodies are light: the tint must read as a red, green, blue or yellow pot, while
the outline, shadows and the opening stay dark.

Looks (file names pot0..pot4 and pot_h):
  0 the empty pot, 1 the soil (drawn over look 0), 2 fertiliser granules (drawn over look 0),
  3 the cracked pot, 4 the broken pot, h the pulsing highlight (soil drag, editor).
"""
from svg import n, mix, smooth_open, shadow, sparkle

HEIGHT = 110
WIDTH = {1: 120, 2: 170, 3: 220}
SOIL = ("#7a4a2a", "#5e3519", "#a57048", "#3f2210")

# base, shadow, highlight, outline, rim base, rim shadow
VENUE = {
    1: ("#eba47f", "#d4845f", "#fbd2b8", "#6b2d16", "#f1b18e", "#da906c"),
    2: ("#e6f3f8", "#bcd8e6", "#ffffff", "#1d4770", "#f2f9fc", "#cfe3ee"),
    3: ("#d3dae0", "#aab4bd", "#f4f6f8", "#36414d", "#e0e6ea", "#b7c0c8"),
    4: ("#eed0a6", "#cfa678", "#f8e8cc", "#6e4a22", "#f2d9b2", "#d4ae80"),
    5: ("#ede7f6", "#c9bedd", "#fdfbff", "#4a2a78", "#f4f0fa", "#d6cce6"),
}
OPENING = {1: ("#5b2812", "#3f1a0a"), 2: ("#3a3a4a", "#24242e"), 3: ("#3a3f48", "#23272e"),
           4: ("#4a3018", "#31200e"), 5: ("#3e2e4e", "#281d34")}


def top_face(W, cap, inset=0.0):
    """The rim's upper face (an ellipse for a round pot, a long rounded box for a trough)."""
    if cap == 1:
        rx, ry = W / 2 - 13 - inset, 9 - inset * 0.35
        return (f"M{n(W / 2 - rx)} 20 A{n(rx)} {n(ry)} 0 0 1 {n(W / 2 + rx)} 20 "
                f"A{n(rx)} {n(ry)} 0 0 1 {n(W / 2 - rx)} 20 Z")
    x0, x1 = 13 + inset, W - 13 - inset
    y0, y1 = 11 + inset * 0.4, 29 - inset * 0.35
    r = (y1 - y0) / 2
    return (f"M{n(x0 + r)} {n(y0)} L{n(x1 - r)} {n(y0)} A{n(r)} {n(r)} 0 0 1 {n(x1 - r)} {n(y1)} "
            f"L{n(x0 + r)} {n(y1)} A{n(r)} {n(r)} 0 0 1 {n(x0 + r)} {n(y0)} Z")


def opening(W, cap):
    """The hole the soil goes into."""
    if cap == 1:
        rx, ry = W / 2 - 22, 5.8
        return (f"M{n(W / 2 - rx)} 20.5 A{n(rx)} {n(ry)} 0 0 1 {n(W / 2 + rx)} 20.5 "
                f"A{n(rx)} {n(ry)} 0 0 1 {n(W / 2 - rx)} 20.5 Z")
    x0, x1, y0, y1 = 22, W - 22, 15, 26
    r = (y1 - y0) / 2
    return (f"M{n(x0 + r)} {y0} L{n(x1 - r)} {y0} A{n(r)} {n(r)} 0 0 1 {n(x1 - r)} {y1} "
            f"L{n(x0 + r)} {y1} A{n(r)} {n(r)} 0 0 1 {n(x0 + r)} {y0} Z")


def mirrored(W, profile, sag):
    """A closed body from its left profile (top to bottom), mirrored, with a sagging bottom."""
    left = smooth_open(profile)
    right_pts = [(W - x, y) for x, y in reversed(profile)]
    right = smooth_open(right_pts)
    right = right[right.index("C"):] if "C" in right else ""
    bottom = profile[-1]
    start = right_pts[0]
    return (f"{left} Q{n(W / 2)} {n(bottom[1] + sag)} {n(start[0])} {n(start[1])} {right} Z")


def band(W, cap, top, bottom):
    """The front face of a rim between two heights."""
    sag = 8 if cap == 1 else 5
    return (f"M13 {n(top)} L{n(W - 13)} {n(top)} L{n(W - 13)} {n(bottom)} "
            f"Q{n(W / 2)} {n(bottom + sag * 1.6)} 13 {n(bottom)} Z")


def body_profile(venue, W, cap):
    """Left profile of the body and its bottom sag, by venue."""
    if venue == 1:    # tapered flower pot / long planter
        return [(23, 34), (28, 62), (33, 92)], 10
    if venue == 2:    # round-bellied glazed pot
        return [(25, 32), (15, 52), (14, 70), (24, 90), (34, 96)], 8
    if venue == 3:    # straight zinc bucket / trough
        return [(19, 28), (21, 62), (23, 95)], 8
    if venue == 4:    # half barrel, bulging staves
        return [(15, 24), (11, 58), (17, 95)], 9
    return [(17, 30), (23, 56), (W / 2 - 14 - W * 0.12, 78)], 4   # urn bowl (venue 5)


def rim_height(venue):
    return {1: 35, 2: 31, 3: 29, 4: 25, 5: 33}[venue]


class Pot:
    """The parts of one pot; each look draws from them."""

    def __init__(self, venue, cap, key):
        self.venue, self.cap, self.key = venue, cap, key
        self.W = WIDTH[cap]
        self.pal = VENUE[venue]
        profile, sag = body_profile(venue, self.W, cap)
        self.body = mirrored(self.W, profile, sag)
        self.rim = band(self.W, cap, 20, rim_height(venue))
        self.extra_outline = []

    def shade_curve(self, x_frac, top, bottom):
        W = self.W
        return (f"M{n(W * x_frac)} {n(top)} Q{n(W * (x_frac + 0.1))} {n((top + bottom) / 2)} "
                f"{n(W * (x_frac - 0.02))} {n(bottom)} L{n(W)} {n(bottom)} L{n(W)} {n(top)} Z")

    def silhouette(self):
        return [self.body, self.rim, top_face(self.W, self.cap)] + self.extra_outline

    def draw_body(self):
        base, dark, light, out, rim_base, rim_dark = self.pal
        W, k = self.W, self.key
        parts = [f'<clipPath id="b{k}"><path d="{self.body}"/></clipPath>',
                 f'<clipPath id="r{k}"><path d="{self.rim}"/></clipPath>',
                 f'<path d="{self.body}" fill="{base}"/>',
                 f'<g clip-path="url(#b{k})">',
                 f'<path d="{self.shade_curve(0.64, 20, 110)}" fill="{dark}"/>',
                 f'<rect x="0" y="{rim_height(self.venue) - 1}" width="{W}" height="9" '
                 f'fill="{mix(dark, out, 0.35)}" opacity="0.45"/>']
        parts += self.body_detail()
        parts.append(f'<rect x="{n(W * 0.17 + 8)}" y="{rim_height(self.venue) + 12}" width="5" '
                     f'height="{n(50 if self.venue != 5 else 26)}" rx="2.5" fill="{light}" '
                     f'opacity="0.85"/>')
        parts.append("</g>")
        parts.append(f'<path d="{self.body}" fill="none" stroke="{out}" stroke-width="3" '
                     f'stroke-linejoin="round"/>')
        return parts

    def body_detail(self):
        base, dark, light, out = self.pal[:4]
        W, v = self.W, self.venue
        parts = []
        if v == 2:    # a glaze band with a wave
            wave = "M0 64 " + " ".join(f"q8 -6 16 0 t16 0" for _ in range(int(W // 32) + 1))
            parts.append(f'<path d="{wave}" fill="none" stroke="{mix(dark, out, 0.25)}" '
                         f'stroke-width="3.4" stroke-linecap="round"/>')
            parts.append(f'<path d="M0 56 H{W} M0 72 H{W}" stroke="{dark}" stroke-width="2"/>')
        elif v == 3:  # pressed ribs and rivets
            for y in (50, 78):
                parts.append(f'<path d="M0 {y} H{W}" stroke="{mix(dark, out, 0.3)}" '
                             f'stroke-width="2.6"/><path d="M0 {y + 3} H{W}" stroke="{light}" '
                             f'stroke-width="1.6"/>')
            for x in (30, W - 30):
                parts.append(f'<circle cx="{x}" cy="38" r="2.2" fill="{dark}" stroke="{out}" '
                             f'stroke-width="1.2"/>')
        elif v == 4:  # staves and two iron hoops
            step = 17
            for x in range(int(W / 2 - step * (W // (2 * step))), W, step):
                parts.append(f'<path d="M{x} 20 V110" stroke="{mix(dark, out, 0.3)}" '
                             f'stroke-width="1.8"/>')
            for y in (40, 80):
                parts.append(f'<path d="M0 {y} Q{n(W / 2)} {y + 6} {W} {y}" stroke="#3a3430" '
                             f'stroke-width="7" fill="none"/><path d="M0 {y - 1.5} '
                             f'Q{n(W / 2)} {y + 4.5} {W} {y - 1.5}" stroke="#7a736c" '
                             f'stroke-width="2.4" fill="none"/>')
        elif v == 5:  # a fluted bowl with a gold band
            for k in range(1, int(W // 16)):
                x = k * 16 + (W % 16) / 2
                parts.append(f'<path d="M{x} 44 Q{x + (x - W / 2) * 0.1} 64 {n(W / 2 + (x - W / 2) * 0.55)} 80" '
                             f'stroke="{dark}" stroke-width="2" fill="none"/>')
            parts.append(f'<path d="M0 42 H{W}" stroke="#e8c870" stroke-width="5"/>')
        else:          # a pressed line under the rim
            parts.append(f'<path d="M0 46 Q{n(W / 2)} 52 {W} 46" stroke="{dark}" '
                         f'stroke-width="2" fill="none"/>')
        return parts

    def draw_foot(self):
        """The urn's stem and plinth (venue 5 only)."""
        if self.venue != 5:
            return []
        base, dark, light, out = self.pal[:4]
        W = self.W
        half = W * 0.14 + 4
        stem = (f"M{n(W / 2 - half * 0.55)} 80 Q{n(W / 2 - half * 0.4)} 88 {n(W / 2 - half)} 94 "
                f"L{n(W / 2 + half)} 94 Q{n(W / 2 + half * 0.4)} 88 {n(W / 2 + half * 0.55)} 80 Z")
        plinth = (f"M{n(W / 2 - half - 6)} 94 L{n(W / 2 + half + 6)} 94 L{n(W / 2 + half + 6)} 101 "
                  f"Q{n(W / 2)} 105 {n(W / 2 - half - 6)} 101 Z")
        self.extra_outline += [stem, plinth]
        return [f'<path d="{stem}" fill="{base}" stroke="{out}" stroke-width="3" '
                f'stroke-linejoin="round"/>',
                f'<path d="M{n(W / 2 + half * 0.2)} 82 L{n(W / 2 + half * 0.5)} 93 '
                f'L{n(W / 2 + half - 2)} 93 Z" fill="{dark}"/>',
                f'<path d="{plinth}" fill="#e8c870" stroke="{out}" stroke-width="3" '
                f'stroke-linejoin="round"/>']

    def draw_rim(self):
        base, dark, light, out, rim_base, rim_dark = self.pal
        W, k = self.W, self.key
        y1 = rim_height(self.venue)
        parts = [f'<path d="{self.rim}" fill="{rim_base}"/>',
                 f'<g clip-path="url(#r{k})"><path d="{self.shade_curve(0.72, 18, y1 + 12)}" '
                 f'fill="{rim_dark}"/><path d="M18 {n(y1 - 7)} Q{n(W * 0.3)} {n(y1 - 1)} '
                 f'{n(W * 0.47)} {n(y1 - 0.5)}" stroke="{light}" stroke-width="3.2" '
                 f'fill="none" stroke-linecap="round"/></g>',
                 f'<path d="{self.rim}" fill="none" stroke="{out}" stroke-width="3" '
                 f'stroke-linejoin="round"/>']
        if self.venue == 3:   # the rolled lip of zinc
            parts.append(f'<path d="M14 24 H{W - 14}" stroke="{rim_dark}" stroke-width="2"/>')
        return parts

    def draw_top(self):
        base, dark, light, out, rim_base, rim_dark = self.pal
        ob, oback = OPENING[self.venue]
        W, cap = self.W, self.cap
        top = top_face(W, cap)
        hole = opening(W, cap)
        back = (f"M22 20.5 Q{n(W / 2)} 13 {n(W - 22)} 20.5 Q{n(W / 2)} 16.5 22 20.5 Z"
                if cap == 1 else f"M24 16 H{W - 24} V19 Q{n(W / 2)} 17.5 24 19 Z")
        return [f'<path d="{top}" fill="{mix(rim_base, light, 0.35)}" stroke="{out}" '
                f'stroke-width="3" stroke-linejoin="round"/>',
                f'<path d="{hole}" fill="{ob}"/>', f'<path d="{back}" fill="{oback}"/>',
                f'<path d="{hole}" fill="none" stroke="{out}" stroke-width="2"/>']

    def whole(self):
        W = self.W
        foot = self.draw_foot()
        return ([shadow(W / 2, 101, W / 2 - 18, 7)] + foot + self.draw_body() + self.draw_rim()
                + self.draw_top())


def soil(W, cap):
    """Look 1: fresh soil heaped in the opening (drawn over the empty pot)."""
    base, dark, light, out = SOIL
    if cap == 1:
        rx = W / 2 - 22
        heap = (f"M{n(W / 2 - rx)} 20.5 Q{n(W / 2 - rx * 0.6)} 11 {n(W / 2)} 11.5 "
                f"Q{n(W / 2 + rx * 0.6)} 11 {n(W / 2 + rx)} 20.5 A{n(rx)} 5.8 0 0 1 "
                f"{n(W / 2 - rx)} 20.5 Z")
    else:
        heap = (f"M22 20.5 Q24 12 36 11.5 L{W - 36} 11.5 Q{W - 24} 12 {W - 22} 20.5 "
                f"Q{W - 22} 26 {W - 28} 26 L28 26 Q22 26 22 20.5 Z")
    parts = [f'<path d="{heap}" fill="{base}"/>',
             f'<path d="M{n(W * 0.55)} 12 Q{n(W - 26)} 13 {n(W - 23)} 21 Q{n(W * 0.7)} 24 '
             f'{n(W * 0.55)} 12 Z" fill="{dark}" opacity="0.8"/>',
             f'<path d="M{n(W * 0.25)} 15 Q{n(W * 0.36)} 12.5 {n(W * 0.47)} 13.5" stroke="{light}" '
             f'stroke-width="2.6" fill="none" stroke-linecap="round"/>']
    for i, x in enumerate(range(30, W - 26, 13)):
        y = 17 + (i * 7) % 6
        parts.append(f'<circle cx="{x}" cy="{y}" r="{1.6 if i % 2 else 1.2}" fill="{dark}"/>')
    parts.append(f'<path d="{heap}" fill="none" stroke="{out}" stroke-width="2" '
                 f'stroke-linejoin="round"/>')
    return parts


def fertiliser(W, cap):
    """Look 2: blue and white granules in the empty opening, with a twinkle."""
    parts = []
    cols = ("#ffffff", "#a9d4f5", "#6fb0e8")
    for i, x in enumerate(range(28, W - 26, 7)):
        y = 18.5 + ((i * 5) % 5) * 0.9
        parts.append(f'<circle cx="{x + (i % 3)}" cy="{n(y)}" r="2.3" fill="{cols[i % 3]}" '
                     f'stroke="#2f5478" stroke-width="1"/>')
    parts.append(sparkle(W / 2 - 14, 9, 5, "#e8f6ff", "#2f5478"))
    parts.append(sparkle(W / 2 + 18, 12, 4, "#e8f6ff", "#2f5478"))
    return parts


def crack(pot):
    """Look 3's crack: a zigzag from the rim down the body and a chip out of the rim."""
    W, out = pot.W, pot.pal[3]
    x = W * 0.42
    d = f"M{n(x)} 22 L{n(x - 4)} 34 L{n(x + 5)} 46 L{n(x - 2)} 58 L{n(x + 6)} 70 L{n(x + 1)} 80"
    branch = f"M{n(x + 5)} 46 L{n(x + 14)} 52 L{n(x + 12)} 60"
    chip = f"M{n(W * 0.62)} 12.5 L{n(W * 0.66)} 19 L{n(W * 0.7)} 12 Z" if pot.cap == 1 else \
        f"M{n(W * 0.62)} 11 L{n(W * 0.65)} 17 L{n(W * 0.69)} 11 Z"
    return [f'<path d="{d} {branch}" fill="none" stroke="{pot.pal[2]}" stroke-width="4.5" '
            f'stroke-linejoin="round" stroke-linecap="round"/>',
            f'<path d="{d} {branch}" fill="none" stroke="{out}" stroke-width="2.4" '
            f'stroke-linejoin="round" stroke-linecap="round"/>',
            f'<path d="{chip}" fill="{OPENING[pot.venue][0]}" stroke="{out}" stroke-width="2" '
            f'stroke-linejoin="round"/>']


def broken(pot):
    """Look 4: the upper part has broken away; its shards lie at the pot's feet."""
    W, k = pot.W, pot.key
    base, dark, light, out, rim_base, rim_dark = pot.pal
    jag = [(0, 58), (W * 0.16, 50), (W * 0.3, 62), (W * 0.45, 48), (W * 0.58, 60), (W * 0.72, 52),
           (W * 0.86, 62), (W, 54)]
    jag_d = " L".join(f"{n(x)} {n(y)}" for x, y in jag)
    keep = f"M{jag_d} L{W} 110 L0 110 Z"
    inside = ("M" + " L".join(f"{n(x)} {n(y)}" for x, y in jag) +
              f" Q{n(W / 2)} 40 0 58 Z")
    parts = [shadow(W / 2, 101, W / 2 - 18, 7)]
    parts += pot.draw_foot()
    parts.append(f'<clipPath id="k{k}"><path d="{keep}"/></clipPath>')
    parts.append(f'<g clip-path="url(#b{k})"><path d="{inside}" fill="{OPENING[pot.venue][1]}"/></g>')
    parts.append(f'<g clip-path="url(#k{k})">')
    parts += pot.draw_body()
    parts.append("</g>")
    parts.append(f'<g clip-path="url(#b{k})"><path d="M{jag_d}" fill="none" stroke="{out}" '
                 f'stroke-width="3" stroke-linejoin="round"/></g>')
    # shards on the ground
    shards = [((W * 0.12, 96), [(-9, 0), (-4, -10), (7, -8), (10, 2)], -12),
              ((W * 0.86, 97), [(-11, 1), (-6, -9), (5, -11), (12, -2), (8, 3)], 10),
              ((W * 0.62, 104), [(-7, 0), (-2, -7), (8, -5), (6, 2)], 4)]
    for (cx, cy), pts, turn in shards:
        d = "M" + " L".join(f"{n(cx + x)} {n(cy + y)}" for x, y in pts) + " Z"
        parts.append(f'<path d="{d}" fill="{rim_base}" stroke="{out}" stroke-width="2.4" '
                     f'stroke-linejoin="round" transform="rotate({turn} {n(cx)} {n(cy)})"/>')
        first, second = pts[1], pts[2]
        parts.append(f'<path d="M{n(cx + first[0])} {n(cy + first[1] + 2)} L{n(cx + second[0])} '
                     f'{n(cy + second[1] + 2)}" stroke="{light}" stroke-width="2" '
                     f'stroke-linecap="round" transform="rotate({turn} {n(cx)} {n(cy)})"/>')
    return parts


def highlight(pot):
    """The pulsing highlight: a warm glow around the pot's outline."""
    shapes = pot.silhouette()
    parts = [f'<path d="{d}" fill="none" stroke="#fff07a" stroke-width="9" '
             f'stroke-linejoin="round"/>' for d in shapes]
    parts += [f'<path d="{d}" fill="#fff9c8" opacity="0.35"/>' for d in shapes]
    parts += [f'<path d="{d}" fill="none" stroke="#ffffff" stroke-width="2.4" '
              f'stroke-linejoin="round"/>' for d in shapes]
    return parts


def looks(venue, cap):
    """(look name, body parts) of every look of one pot."""
    key = f"{venue}{cap}"
    W = WIDTH[cap]
    pot = Pot(venue, cap, key)
    whole = pot.whole()
    result = [("pot0", whole), ("pot1", soil(W, cap)), ("pot2", fertiliser(W, cap)),
              ("pot3", whole + crack(pot)), ("pot4", broken(Pot(venue, cap, key)))]
    result.append(("pot_h", highlight(pot)))
    return result
