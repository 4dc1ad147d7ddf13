"""The fourteen plant kinds, drawn by growth step, harvest readiness and wilt.

A plant frame is 110x150 with the stem foot at (55, 146): the point that stands on the soil.
Each kind is a structure (bush, tree, vine or a fan of blades) with its own leaf shape and
colours, flowers and produce. Steps 1..6 grow the same structure; "done" is step 6 with ripe
produce and twinkles; the wilt looks a, b, c droop the leaves and stems and take them towards
yellow and brown.
"""
import math
import random

import produce as P
from svg import n, mix, rot, smooth_closed, smooth_open, sparkle

FOOT = (55.0, 146.0)

LEAF = {
    "green": ("#63bf3f", "#45992e", "#a4e36f", "#2b5e1d"),
    "bright": ("#74cf4c", "#52aa35", "#b8f08c", "#2b5e1d"),
    "deep": ("#4f9e3a", "#3a7d2b", "#8fcb70", "#22491a"),
    "glossy": ("#479f45", "#317d33", "#8fd67a", "#1d4a1f"),
    "grey": ("#7db35c", "#5f9445", "#b4dc92", "#2f5a22"),
    "blue": ("#86c387", "#66a36a", "#c0e8ba", "#2f5a36"),
    "olive": ("#6fb44a", "#538f36", "#a9da82", "#2b5420"),
}

FRUIT = {
    "grape": ("#bfe36e", "#9cc84e", "#ecf8b8", "#4a6b1a"),
    "red": ("#f25c54", "#cc3f3a", "#ffb1a9", "#7d1f1c"),
    "purple": ("#7b4fb8", "#5e3a96", "#b594e6", "#2e1a55"),
    "rose": ("#f0405a", "#c42a44", "#ff9aaa", "#6b1020"),
    "peach": ("#ffb06e", "#f08f52", "#ffe0c0", "#8a3a1d"),
    "blue": ("#5a78dc", "#3f59b4", "#a9bdf5", "#1d2a66"),
    "pepper": ("#e8382e", "#bd2820", "#ff9a8f", "#6b1210"),
    "pear": ("#e6d85a", "#c7b73e", "#f7f0a6", "#5a5420"),
    "tea": ("#ffffff", "#e6e6dc", "#ffffff", "#7a8a96"),
    "hydra": ("#6ea8f0", "#4d85d0", "#c2deff", "#1d3f80"),
    "cucumber": ("#4f9e3a", "#3a7d2b", "#9fd47e", "#1f4216"),
    "garlic": ("#f6efe2", "#ddd0bc", "#ffffff", "#6b5a48"),
    "lemon": ("#ffd84a", "#ebb92a", "#fff3a6", "#7a5512"),
}

# kind: structure, leaf shape, leaf colours, produce colours, leaf length, height share,
#       flower colours (petal, shade, outline, centre)
KINDS = [
    ("greengrape", "vine", "lobed", "green", "grape", 27, 1.0, None),
    ("basil", "bush", "round", "bright", "grape", 20, 0.78, None),
    ("tomato", "vine", "tear", "green", "red", 23, 1.0,
     ("#ffe066", "#f2c23a", "#7a5512", "#f2c23a")),
    ("eggplant", "bush", "broad", "grey", "purple", 27, 0.88,
     ("#b48ae6", "#9468c7", "#4a2a78", "#ffd84a")),
    ("rose", "bush", "serrate", "deep", "rose", 18, 0.95, None),
    ("peach", "tree", "long", "green", "peach", 20, 1.0,
     ("#ffb6d2", "#f08ab0", "#8f2755", "#ffd84a")),
    ("blueberry", "bush", "tear", "olive", "blue", 19, 0.84,
     ("#ffffff", "#e2e6ee", "#6a7484", "#c9e07a")),
    ("peppers", "bush", "tear", "green", "pepper", 22, 0.86,
     ("#ffffff", "#e2e6ee", "#6a7484", "#ffd84a")),
    ("pear", "tree", "tear", "olive", "pear", 19, 1.0,
     ("#ffffff", "#eef0f4", "#6a7484", "#f08ab0")),
    ("greentea", "bush", "long", "glossy", "tea", 20, 0.84,
     ("#ffffff", "#eef0f4", "#6a7484", "#ffd84a")),
    ("bluehydra", "bush", "round", "green", "hydra", 23, 0.84, None),
    ("cucumber", "vine", "lobed", "bright", "cucumber", 26, 1.0,
     ("#ffd84a", "#e8b82a", "#7a5512", "#e8b82a")),
    ("garlic", "blades", "strap", "blue", "garlic", 0, 0.74, None),
    ("lemon", "tree", "long", "glossy", "lemon", 19, 1.0,
     ("#ffffff", "#eef0f4", "#6a7484", "#ffd84a")),
]

# Stem height by growth step (7 = ripe). With its leaves and produce a ripe plant stands about
# one pot height (about 100 px) above the rim: a grown plant of the whole 150 px frame towers
# over its pot and the gardener.
HEIGHT = {1: 24, 2: 44, 3: 56, 4: 72, 5: 86, 6: 94, 7: 94}
WILT = {"a": (4, 0.3, 0.3), "b": (3, 0.6, 0.6), "c": (3, 0.95, 0.95)}
WOOD = ("#a87844", "#86592c", "#d2a46c", "#5c3714")


def kind_names():
    return [k[0] for k in KINDS]


def wilt_colours(pal, amount):
    if amount <= 0:
        return pal
    targets = ("#c8b54c", "#a88f34", "#e8dc98", "#4f4014") if amount < 0.6 else \
              ("#b58a46", "#8f6a32", "#dcc08a", "#4a3514")
    return tuple(mix(c, t, min(1.0, amount * 1.1)) for c, t in zip(pal, targets))


class Drawing:
    """Collects the parts of one plant in drawing order."""

    def __init__(self):
        self.stem_out = []
        self.stem_in = []
        self.back = []
        self.front = []
        self.items = []
        self.top = []

    def stem(self, points, colour=("#2b5e1d", "#5aae3a"), width=(8, 3.4)):
        d = smooth_open(points)
        self.stem_out.append(f'<path d="{d}" fill="none" stroke="{colour[0]}" '
                             f'stroke-width="{n(width[0])}" stroke-linecap="round" '
                             f'stroke-linejoin="round"/>')
        self.stem_in.append(f'<path d="{d}" fill="none" stroke="{colour[1]}" '
                            f'stroke-width="{n(width[1])}" stroke-linecap="round" '
                            f'stroke-linejoin="round"/>')

    def parts(self):
        return self.stem_out + self.stem_in + self.back + self.front + self.items + self.top


def leaf_path(shape, length):
    """Outline and shadow half of a leaf pointing up from (0, 0) to (0, -length)."""
    L = length
    if shape == "lobed":
        c = -L * 0.52
        spec = [(0, 0.5), (30, 0.3), (58, 0.48), (95, 0.26), (125, 0.42), (158, 0.22),
                (180, 0.5)]
        right = [(math.sin(math.radians(a)) * r * L, c - math.cos(math.radians(a)) * r * L)
                 for a, r in spec]
        left = [(-x, y) for x, y in reversed(right[1:-1])]
        pts = right + left
        outline = smooth_closed(pts, 0.75)
        shade_pts = right + [(0, c * 0.4), (0, c * 1.2)]
        shade = smooth_closed(shade_pts, 0.6)
        return outline, shade
    w = {"tear": 0.36, "round": 0.52, "long": 0.25, "broad": 0.48, "serrate": 0.4}[shape] * L
    top = 1.15 if shape != "round" else 1.25
    outline = (f"M0 0 C{n(-w)} {n(-L * 0.2)} {n(-w * top)} {n(-L * 0.68)} 0 {n(-L)} "
               f"C{n(w * top)} {n(-L * 0.68)} {n(w)} {n(-L * 0.2)} 0 0 Z")
    shade = (f"M0 0 C{n(w)} {n(-L * 0.2)} {n(w * top)} {n(-L * 0.68)} 0 {n(-L)} "
             f"C{n(w * 0.35)} {n(-L * 0.65)} {n(w * 0.3)} {n(-L * 0.3)} 0 0 Z")
    return outline, shade


def leaf(x, y, angle, length, shape, pal):
    """One leaf at (x, y), turned by angle degrees from pointing straight up."""
    base, shade, light, out = pal
    outline, half = leaf_path(shape, length)
    width = 3 if length >= 18 else (2.4 if length >= 12 else 2)
    w = length * (0.18 if shape == "long" else 0.25)
    vein = (f"M{n(-w * 0.45)} {n(-length * 0.22)} C{n(-w * 0.75)} {n(-length * 0.42)} "
            f"{n(-w * 0.6)} {n(-length * 0.62)} {n(-w * 0.1)} {n(-length * 0.78)}")
    if shape == "lobed":
        vein = f"M0 {n(-length * 0.12)} L0 {n(-length * 0.8)}"
    extra = ""
    if shape == "serrate":
        extra = "".join(f'<path d="M{n(sx * length * 0.3)} {n(-length * t)} l{n(sx * 2.5)} -2" '
                        f'stroke="{out}" stroke-width="1.6" fill="none" stroke-linecap="round"/>'
                        for sx in (-1, 1) for t in (0.45, 0.7))
    return (f'<g transform="translate({n(x)} {n(y)}) rotate({n(angle)})">'
            f'<path d="{outline}" fill="{base}"/><path d="{half}" fill="{shade}"/>'
            f'<path d="{vein}" fill="none" stroke="{light}" stroke-width="2" '
            f'stroke-linecap="round"/>{extra}'
            f'<path d="{outline}" fill="none" stroke="{out}" stroke-width="{width}" '
            f'stroke-linejoin="round"/></g>')


def droop_angle(angle, amount):
    """A leaf angle bent towards hanging down on its own side."""
    if amount <= 0:
        return angle
    side = 1 if angle >= 0 else -1
    return angle + side * (155 - abs(angle)) * amount * 0.8


def point_on(p0, p1, t, bend=0.0):
    """A point at t of the way from p0 to p1, pushed sideways by bend pixels in the middle."""
    x = p0[0] + (p1[0] - p0[0]) * t
    y = p0[1] + (p1[1] - p0[1]) * t
    return x + bend * math.sin(math.pi * t), y


# ---- structures ------------------------------------------------------------------------------

def sprout(dr, pal, shape, droop):
    """Step 1 of every kind: a short stem with two round seed leaves."""
    top = (FOOT[0] + 6 * droop, FOOT[1] - 20 + 8 * droop)
    dr.stem([FOOT, (FOOT[0] + 1, FOOT[1] - 10), top])
    for a in (-62, 62):
        dr.front.append(leaf(top[0], top[1], droop_angle(a, droop), 15, "round", pal))
    if shape != "round":
        dr.front.append(leaf(top[0], top[1] + 1, droop_angle(4, droop), 11, shape
                             if shape != "strap" else "long", pal))


def seedling(dr, pal, shape, droop):
    """Step 2: the seed leaves low on the stem and the first two true leaves above them."""
    top = (FOOT[0] + 10 * droop, FOOT[1] - 33 + 12 * droop)
    dr.stem([FOOT, (FOOT[0] + 1, FOOT[1] - 18), top])
    low = (FOOT[0] + 1, FOOT[1] - 14)
    for a in (-70, 70):
        dr.back.append(leaf(low[0], low[1], droop_angle(a, droop), 13, "round", pal))
    true_shape = shape if shape not in ("strap",) else "long"
    length = 20 if true_shape != "lobed" else 22
    for a in (-40, 38):
        dr.front.append(leaf(top[0], top[1], droop_angle(a, droop), length, true_shape, pal))
    dr.front.append(leaf(top[0], top[1] + 1, droop_angle(4, droop), length * 0.7, true_shape,
                         pal))


def foliage(dr, centre, rx, ry, pal, rng, bumps=11):
    """A rounded leafy mass behind the single leaves: gives a bush or crown its volume."""
    base, shade, light, out = pal
    pts = []
    for k in range(bumps * 2):
        a = 2 * math.pi * k / (bumps * 2)
        r = 1.0 if k % 2 == 0 else 0.84
        r *= rng.uniform(0.94, 1.04)
        pts.append((centre[0] + rx * r * math.cos(a), centre[1] + ry * r * math.sin(a)))
    d = smooth_closed(pts, 0.9)
    inner = [(centre[0] + (x - centre[0]) * 0.82 + rx * 0.1, centre[1] + (y - centre[1]) * 0.82
              + ry * 0.12) for x, y in pts]
    lo = [(x, y) for x, y in inner]
    dr.stem_in.append(f'<path d="{d}" fill="{shade}"/>')
    dr.stem_in.append(f'<path d="{smooth_closed(lo, 0.9)}" fill="{mix(shade, base, 0.45)}" '
                      f'opacity="0.9"/>')
    dr.stem_in.append(f'<path d="{d}" fill="none" stroke="{out}" stroke-width="3" '
                      f'stroke-linejoin="round"/>')


def bush(dr, spec, step, droop, pal, rng):
    name, _, shape, _, _, leaf_len, share, _ = spec
    h = HEIGHT[step] * share
    bend = 22 * droop
    top = (FOOT[0] + bend, FOOT[1] - h + h * 0.3 * droop)
    main = [FOOT, (FOOT[0] + 2, FOOT[1] - h * 0.45), (FOOT[0] + bend * 0.6, FOOT[1] - h * 0.8),
            top]
    dr.stem(main)
    if step >= 4 and droop < 0.5:
        foliage(dr, (FOOT[0] + bend * 0.5, FOOT[1] - h * 0.58), 23 + 3 * (step - 4),
                h * 0.3, pal, rng)
    size = leaf_len * (0.62 + 0.38 * min(1.0, (step - 1) / 3.0))
    branches = {2: 0, 3: 2, 4: 4, 5: 5, 6: 6, 7: 6}[step]
    tips = []
    for i in range(branches):
        t = 0.28 + 0.55 * i / max(1, branches - 1) if branches > 1 else 0.5
        side = -1 if i % 2 == 0 else 1
        origin = point_on(FOOT, top, t, bend * 0.4)
        length = h * (0.42 - 0.18 * t) + 6
        angle = side * (58 - 22 * t) + side * droop * 55
        end = (origin[0] + rot(0, -length, angle)[0], origin[1] + rot(0, -length, angle)[1])
        end = (min(max(end[0], 18), 92), end[1])
        mid = ((origin[0] + end[0]) / 2 + side * 2, (origin[1] + end[1]) / 2 - 4 + droop * 6)
        dr.stem([origin, mid, end], width=(6.6, 2.8))
        tips.append((end, angle, side))
        dr.back.append(leaf(mid[0], mid[1], droop_angle(angle + side * 35, droop), size * 0.9,
                            shape, pal))
        dr.front.append(leaf(end[0], end[1], droop_angle(angle + side * 10, droop), size,
                             shape, pal))
    # leaves along the main stem and the crown
    pairs = max(1, min(3, step - 1))
    for j in range(pairs):
        t = 0.25 + 0.5 * j / max(1, pairs)
        p = point_on(FOOT, top, t, bend * 0.4)
        for side in (-1, 1):
            dr.back.append(leaf(p[0], p[1], droop_angle(side * (55 + 10 * j), droop),
                                size * 0.85, shape, pal))
    for a in (-28, 26, 0):
        dr.front.append(leaf(top[0], top[1] + 2, droop_angle(a, droop), size * 0.95, shape, pal))
    tips.append((top, 0, 0))
    return tips, top


def tree(dr, spec, step, droop, pal, rng):
    name, _, shape, _, _, leaf_len, share, _ = spec
    h = HEIGHT[step] * share
    if step <= 3:
        return bush(dr, spec, step, droop, pal, rng)
    trunk_top = (FOOT[0] + 8 * droop, FOOT[1] - h * 0.5)
    centre = (FOOT[0] + 14 * droop, FOOT[1] - h * 0.7 + 10 * droop)
    radius = {4: 24, 5: 28, 6: 32, 7: 32}[step]
    wood = wilt_colours(WOOD, 0)
    dr.stem([FOOT, (FOOT[0] - 1, FOOT[1] - h * 0.25), trunk_top], (wood[3], wood[0]), (11, 6))
    for side in (-1, 1):
        end = (centre[0] + side * radius * 0.55, centre[1] - radius * 0.35 + droop * 10)
        dr.stem([trunk_top, (trunk_top[0] + side * 6, trunk_top[1] - 10), end],
                (wood[3], wood[0]), (8, 4))
    dr.stem([trunk_top, (centre[0], centre[1] - radius * 0.5)], (wood[3], wood[0]), (8, 4))
    foliage(dr, (centre[0], centre[1] - 2), radius * 1.08, radius * 0.88, pal, rng, 12)
    size = leaf_len * (0.85 + 0.15 * (step - 4))
    ring = 11 if step >= 5 else 8
    tips = []
    for k in range(ring):
        a = -150 + 300 * k / (ring - 1)
        px, py = rot(0, -radius * 0.72, a)
        x, y = centre[0] + px, centre[1] + py * 0.85
        dr.back.append(leaf(x, y, droop_angle(a, droop), size * 0.72, shape, pal))
    inner = 6 if step >= 5 else 4
    for k in range(inner):
        a = -110 + 220 * k / (inner - 1)
        px, py = rot(0, -radius * 0.25, a)
        x, y = centre[0] + px, centre[1] + py
        dr.front.append(leaf(x, y, droop_angle(a * 0.8, droop), size * 0.72, shape, pal))
        tips.append(((x + rot(0, -size * 0.7, a)[0], y + rot(0, -size * 0.7, a)[1]), a, 0))
    # fruit hangs under and around the canopy
    spots = [(-0.62, 0.25), (0.58, 0.3), (-0.1, 0.48), (0.28, -0.2), (-0.4, -0.35), (0.05, 0.05)]
    fruit_spots = [(centre[0] + fx * radius, centre[1] + fy * radius) for fx, fy in spots]
    return [(p, 0, 0) for p in fruit_spots], centre


def vine(dr, spec, step, droop, pal, rng):
    name, _, shape, _, _, leaf_len, share, _ = spec
    h = HEIGHT[step] * share
    stake_x = FOOT[0] + 17
    if step >= 3:
        top_y = FOOT[1] - h - 4
        dr.stem_out.insert(0, f'<path d="M{n(stake_x)} {n(FOOT[1] + 2)} L{n(stake_x)} '
                              f'{n(top_y)}" stroke="#6e4a22" stroke-width="7" '
                              f'stroke-linecap="round"/>')
        dr.stem_out.insert(1, f'<path d="M{n(stake_x)} {n(FOOT[1] + 2)} L{n(stake_x)} '
                              f'{n(top_y)}" stroke="#e6cf8e" stroke-width="3" '
                              f'stroke-linecap="round"/>')
        for k in range(1, int(h // 30) + 1):
            y = FOOT[1] - k * 30
            dr.stem_out.insert(2, f'<path d="M{n(stake_x - 3)} {n(y)} L{n(stake_x + 3)} {n(y)}" '
                                  f'stroke="#6e4a22" stroke-width="2" stroke-linecap="round"/>')
    zig = max(2, int(h // 22) + 1)
    pts = [FOOT]
    for k in range(1, zig + 1):
        t = k / zig
        side = -1 if k % 2 else 1
        x = FOOT[0] + side * (9 + 6 * t) + 18 * droop * t
        y = FOOT[1] - h * t + h * 0.25 * droop * t * t
        pts.append((x, y))
    dr.stem(pts)
    size = leaf_len * (0.6 + 0.4 * min(1.0, (step - 1) / 3.0))
    tips = []
    for k, p in enumerate(pts[1:], start=1):
        side = -1 if k % 2 else 1
        a = side * 62
        dr.back.append(leaf(p[0], p[1], droop_angle(a, droop), size, shape, pal))
        if k % 2 == 0 or k == len(pts) - 1:
            dr.front.append(leaf(p[0], p[1] + 3, droop_angle(-a * 0.55, droop), size * 0.8,
                                 shape, pal))
        if k >= 2:  # produce hangs clear of the pot's rim
            tips.append(((p[0] + side * size * 0.55, p[1] + 8), a, side))
        if name in ("greengrape", "cucumber") and step >= 3 and k % 2 == 1:
            tx, ty = p[0] + side * 6, p[1] - 6
            dr.items.append(P.line(f"M{n(tx)} {n(ty)} q{n(side * 6)} -6 {n(side * 3)} -11 "
                                   f"q-4 -3 -5 1", pal[3], 2))
    return tips, pts[-1]


def blades(dr, spec, step, droop, pal, rng):
    h = HEIGHT[step] * spec[6]
    count = {1: 2, 2: 3, 3: 4, 4: 5, 5: 6, 6: 6, 7: 6}[step]
    base, shade, light, out = pal
    tips = []
    for i in range(count):
        spread = (i - (count - 1) / 2) / max(1, (count - 1) / 2)
        tip_x = FOOT[0] + spread * (14 + h * 0.3) + droop * 30 * (0.4 + spread)
        tip_y = FOOT[1] - h * (0.95 - 0.18 * abs(spread)) + h * 0.65 * droop
        mid = (FOOT[0] + spread * 6, FOOT[1] - h * 0.5 + h * 0.2 * droop)
        d = smooth_open([(FOOT[0] + spread * 3, FOOT[1]), mid, (tip_x, tip_y)])
        col = shade if i % 2 else base
        for colour, width in ((out, 11), (col, 6.6)):
            (dr.back if i % 2 else dr.front).append(
                f'<path d="{d}" fill="none" stroke="{colour}" stroke-width="{width}" '
                f'stroke-linecap="round" stroke-linejoin="round"/>')
        tips.append(((tip_x, tip_y), 0, 0))
    return tips, (FOOT[0], FOOT[1] - h)


STRUCTURES = {"bush": bush, "tree": tree, "vine": vine, "blades": blades}


def flowers_and_fruit(dr, spec, step, tips, crown, pal, ripe_pal, rng, wilt):
    """Buds at step 4, blossoms at 5, young produce at 6, ripe produce when done (7)."""
    name, structure, shape, _, _, _, _, flower = spec
    if wilt or step < 4:
        return
    spots = [p for p, _, _ in tips]
    rng.shuffle(spots)
    want = {4: 3, 5: 4, 6: 4, 7: 6}[step]
    if name == "greengrape":
        # Bunches are long: three, hung from the highest tips, keep them off the pot's rim.
        want = min(want, 3)
        spots.sort(key=lambda p: p[1])
    spots = spots[:want]
    fp = FRUIT[spec[4]]
    for i, (x, y) in enumerate(spots):
        if name == "rose":
            if step == 4:
                dr.items.append(P.bud(x, y, 5, fp[0], fp[3]))
            elif step == 5:
                dr.items.append(P.bud(x, y, 7, fp[0], fp[3]) if i % 2 else
                                P.rose_bloom(x, y, 8, fp))
            else:
                dr.items.append(P.rose_bloom(x, y, 10 if step == 6 else 12.5, fp))
            continue
        if name == "bluehydra":
            col = {4: ("#c9e6a0", "#a9cc7e", "#eaf6d2", "#4f7a2a"),
                   5: ("#b9d8f5", "#93b9e0", "#e6f2ff", "#36609a"), 6: fp,
                   7: fp if i % 2 else ("#9b8ff0", "#7b6fd0", "#d2ccff", "#342a80")}[step]
            dr.items.append(P.hydrangea(x, y, {4: 7, 5: 10, 6: 12, 7: 14}[step], col, step >= 6))
            continue
        if name == "greentea":
            if step == 4:
                dr.items.append(P.bud(x, y, 4, "#f4f4ea", "#6a7484"))
            elif step in (5, 6) and i % 2 == 0:
                dr.items.append(P.flower5(x, y, 8, *flower))
            else:
                dr.items.append(P.tea_tip(x, y + 6, 1.1 if step == 7 else 0.8, LEAF["glossy"]))
            continue
        if name == "basil":
            if step >= 5:
                dr.items.append(P.basil_spike(x, y + 4, 14 if step == 5 else 20, pal[3]))
            continue
        if name == "garlic":
            if step >= 5 and i < 2:
                side = -1 if i == 0 else 1
                d = (f"M{n(FOOT[0] + side * 2)} {n(FOOT[1] - 10)} Q{n(FOOT[0] + side * 4)} "
                     f"{n(crown[1] + 10)} {n(FOOT[0] + side * 18)} {n(crown[1] + 4)} "
                     f"q{n(side * 8)} -4 {n(side * 2)} -12")
                dr.back.append(P.line(d, pal[3], 6))
                dr.back.append(P.line(d, "#8cc98a", 2.6))
                dr.items.append(P.bud(FOOT[0] + side * 20, crown[1] - 8, 4.5, "#f2f4e6", "#5a6b4a",
                                      angle=side * 20))
            continue
        if step == 4:
            if flower:
                dr.items.append(P.bud(x, y, 4, flower[0], flower[2]))
            continue
        if step == 5 or (step == 6 and i % 2 == 1 and flower):
            if flower:
                dr.items.append(P.flower5(x, y, 7.5, *flower, turn=rng.uniform(0, 60)))
            elif name == "greengrape":
                dr.items.append(P.grape_bunch(x, y + 6, 0.6, fp, False))
            continue
        ripe = step == 7
        s = 1.0 if ripe else 0.8
        if name == "greengrape":
            dr.items.append(P.grape_bunch(x, y + 8, 0.9 if ripe else 0.75, fp, ripe))
        elif name == "tomato":
            dr.items.append(P.tomato(x, y + 6, s, fp, ripe))
        elif name == "eggplant":
            dr.items.append(P.eggplant(x, y, 0.95, fp, ripe, rng.uniform(-15, 15)))
        elif name == "peach":
            dr.items.append(P.peach(x, y, s, fp, ripe))
        elif name == "blueberry":
            dr.items.append(P.berries(x, y + 3, s, fp, ripe))
        elif name == "peppers":
            dr.items.append(P.pepper(x, y, s, fp, ripe))
        elif name == "pear":
            dr.items.append(P.pear(x, y - 4, s, fp, ripe))
        elif name == "lemon":
            dr.items.append(P.lemon(x, y, s, fp, ripe))
        elif name == "cucumber":
            dr.items.append(P.cucumber(x, y, 0.85, fp, ripe, rng.uniform(-12, 12)))
    if name == "garlic" and step == 7:
        dr.items.append(P.garlic_bulb(FOOT[0] - 22, FOOT[1] - 2, 1.45))
        dr.items.append(P.garlic_bulb(FOOT[0] + 23, FOOT[1] - 2, 1.3))
        dr.items.append(P.garlic_bulb(FOOT[0] + 1, FOOT[1], 1.7))
    if step == 7:
        for (x, y, r) in ((20, 62, 7), (92, 74, 6), (80, 44, 5), (24, 108, 4.5)):
            dr.top.append(sparkle(x, y, r))


def draw(index, step, wilt=None):
    """SVG body parts of plant kind index at growth step 1..6, 7 = ready, or a wilt look."""
    spec = KINDS[index]
    name, structure, shape, leaf_key, fruit_key = spec[:5]
    rng = random.Random(index * 100 + step * 7 + (ord(wilt) if wilt else 0))
    droop = 0.0
    fade = 0.0
    if wilt:
        step, droop, fade = WILT[wilt]
    pal = wilt_colours(LEAF[leaf_key], fade)
    dr = Drawing()
    if step == 2 and structure != "blades":
        seedling(dr, pal, shape, droop)
        tips, crown = [], FOOT
    elif step == 1:
        if structure == "blades":
            blades(dr, spec, 1, droop, pal, rng)
        else:
            sprout(dr, pal, shape, droop)
        tips, crown = [], FOOT
    else:
        tips, crown = STRUCTURES[structure](dr, spec, step, droop, pal, rng)
    if wilt:
        dr.stem_in = [p.replace("#5aae3a", mix("#5aae3a", "#a08a3a", fade)) for p in dr.stem_in]
        dr.stem_out = [p.replace("#2b5e1d", mix("#2b5e1d", "#4a3514", fade)) for p in dr.stem_out]
    flowers_and_fruit(dr, spec, step, tips, crown, pal, FRUIT[fruit_key], rng, wilt)
    if wilt == "b" or wilt == "c":
        # fallen leaves on the soil
        for x, a in ((28, -100), (80, 95)) if wilt == "c" else ((82, 100),):
            dr.front.append(leaf(x, FOOT[1] - 2, a, 17, "tear" if shape in ("lobed", "strap")
                                 else shape, wilt_colours(LEAF[leaf_key], 1.0)))
    return dr.parts()


def all_pals(index):
    spec = KINDS[index]
    return {"leaf": LEAF[spec[3]], "fruit": FRUIT[spec[4]]}
