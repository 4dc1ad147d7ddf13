"""The plant care pictures: the headphones a musical plant wears, the ice cooling a pot, and the
knitted clothes that keep a plant warm (a striped stem jumper with a scarf, in five sizes for the
growth steps, and the back of its rolled hem that shows behind the stem)."""
from svg import n

WOOL = ("#ee5a72", "#c93f5a", "#ffb3c2", "#7a1d33")
CREAM = ("#fff3dc", "#e9d8b6", "#ffffff", "#7a1d33")
SCARF = ("#6fb6e8", "#4f93c8", "#c4e6fb", "#1d4770")
ICE = ("#c8ecfb", "#94cfee", "#f4fcff", "#3a7db8")
PHONES = ("#5a5f73", "#3e4256", "#9aa0b8", "#1f2230")
CUSHION = ("#ff86b6", "#e8639b", "#ffd0e3", "#8f2755")

CX = 55.0            # the plant frame's middle and stem foot (55, 146)
HEM_Y = 140.0        # the rolled hem's centre line in the plant frame
HEM_RX, HEM_RY = 26.0, 7.0

# Clothes by picture name: the jumper's top in the plant frame and its half width.
CLOTHES = {
    "clothes_plant_grow5": (102.0, 16.0),
    "clothes_plant_grow4": (108.0, 15.0),
    "clothes_plant_grow_a": (114.0, 14.0),
    "clothes_plant_grow_b": (119.0, 12.5),
    "clothes_plant_grow_c": (124.0, 11.0),
}

# The back of the hem: picture size and the point that goes on the plant's foot.
BACK_W, BACK_H = 60, 20
BACK_REG = (30, 20)


def band(y0, y1, hw, bulge, fill):
    """A stripe around the jumper: curved like the front of a cylinder."""
    return (f'<path d="M{n(CX - hw)} {n(y0)} Q{n(CX)} {n(y0 + bulge)} {n(CX + hw)} {n(y0)} '
            f'L{n(CX + hw)} {n(y1)} Q{n(CX)} {n(y1 + bulge)} {n(CX - hw)} {n(y1)} Z" '
            f'fill="{fill}"/>')


def jumper(name):
    """The stem jumper: rolled hem at the soil, stripes, a knitted heart on the bigger ones,
    a turtleneck and a scarf knotted at the side with two fringed tails."""
    top, hw = CLOTHES[name]
    bulge = 3.0
    bottom = HEM_Y
    parts = []
    # body stripes, raspberry and cream, from the hem up to the collar
    stripe = max(5.0, (bottom - top) / 7.0)
    y = top + 3
    k = 0
    while y < bottom:
        y1 = min(bottom, y + stripe)
        parts.append(band(y, y1 + 0.6, hw, bulge, WOOL[0] if k % 2 == 0 else CREAM[0]))
        y = y1
        k += 1
    # one shadow down the right, one highlight on the left
    parts.append(f'<path d="M{n(CX + hw * 0.35)} {n(top + 4)} L{n(CX + hw)} {n(top + 3)} '
                 f'L{n(CX + hw)} {n(bottom)} L{n(CX + hw * 0.35)} {n(bottom + 2)} Z" '
                 f'fill="{WOOL[3]}" opacity="0.18"/>')
    parts.append(f'<path d="M{n(CX - hw * 0.62)} {n(top + 8)} L{n(CX - hw * 0.62)} '
                 f'{n(bottom - 6)}" stroke="#ffffff" stroke-width="2.4" stroke-linecap="round" '
                 f'opacity="0.45"/>')
    if bottom - top >= 32:
        # a knitted heart on the chest
        hx, hy, s = CX - 1, (top + 12 + bottom) / 2, 0.9 if hw >= 16 else 0.75
        parts.append(f'<path d="M{n(hx)} {n(hy + 6 * s)} C{n(hx - 9 * s)} {n(hy - 1 * s)} '
                     f'{n(hx - 5 * s)} {n(hy - 7 * s)} {n(hx)} {n(hy - 3 * s)} '
                     f'C{n(hx + 5 * s)} {n(hy - 7 * s)} {n(hx + 9 * s)} {n(hy - 1 * s)} '
                     f'{n(hx)} {n(hy + 6 * s)} Z" fill="{CREAM[2]}" stroke="{WOOL[1]}" '
                     f'stroke-width="1.6" stroke-linejoin="round"/>')
    # outline of the body
    parts.append(f'<path d="M{n(CX - hw)} {n(top + 3)} L{n(CX - hw)} {n(bottom)} '
                 f'M{n(CX + hw)} {n(top + 3)} L{n(CX + hw)} {n(bottom)}" stroke="{WOOL[3]}" '
                 f'stroke-width="3" stroke-linecap="round"/>')
    # rolled hem at the soil: the front half of a ring, ribbed
    parts.append(f'<path d="M{n(CX - HEM_RX)} {n(HEM_Y)} A{n(HEM_RX)} {n(HEM_RY)} 0 0 0 '
                 f'{n(CX + HEM_RX)} {n(HEM_Y)} L{n(CX + HEM_RX - 3)} {n(HEM_Y - 4)} '
                 f'Q{n(CX)} {n(HEM_Y + 2)} {n(CX - HEM_RX + 3)} {n(HEM_Y - 4)} Z" '
                 f'fill="{WOOL[0]}" stroke="{WOOL[3]}" stroke-width="3" stroke-linejoin="round"/>')
    for i in range(-4, 5):
        x = CX + i * HEM_RX / 5.2
        parts.append(f'<path d="M{n(x)} {n(HEM_Y - 1.5 + abs(i) * -0.2)} L{n(x)} '
                     f'{n(HEM_Y + HEM_RY * (1 - (i / 5.2) ** 2) ** 0.5 - 2)}" '
                     f'stroke="{WOOL[1]}" stroke-width="1.6" stroke-linecap="round"/>')
    # turtleneck: a ribbed roll round the stem
    parts.append(f'<ellipse cx="{n(CX)}" cy="{n(top + 3)}" rx="{n(hw + 2)}" ry="{n(4.5)}" '
                 f'fill="{WOOL[0]}" stroke="{WOOL[3]}" stroke-width="3"/>')
    parts.append(f'<ellipse cx="{n(CX)}" cy="{n(top + 2)}" rx="{n(hw * 0.45)}" ry="2" '
                 f'fill="{WOOL[3]}" opacity="0.55"/>')
    # scarf round the neck, knot on the right, two tails with fringes
    sy = top + 9
    parts.append(f'<path d="M{n(CX - hw - 2)} {n(sy - 3)} Q{n(CX)} {n(sy + 3)} '
                 f'{n(CX + hw + 2)} {n(sy - 3)} L{n(CX + hw + 2)} {n(sy + 3)} '
                 f'Q{n(CX)} {n(sy + 9)} {n(CX - hw - 2)} {n(sy + 3)} Z" fill="{SCARF[0]}" '
                 f'stroke="{SCARF[3]}" stroke-width="3" stroke-linejoin="round"/>')
    kx, ky = CX + hw - 1, sy + 1
    tail = max(9.0, min(14 + hw * 0.6, HEM_Y - ky - 4))
    for dx, length in ((5.0, tail), (12.0, tail * 0.8)):
        x0, x1 = kx + dx * 0.3, kx + dx
        parts.append(f'<path d="M{n(x0 - 3)} {n(ky)} L{n(x0 + 3)} {n(ky)} '
                     f'L{n(x1 + 3)} {n(ky + length)} L{n(x1 - 3)} {n(ky + length)} Z" '
                     f'fill="{SCARF[0]}" stroke="{SCARF[3]}" stroke-width="2.6" '
                     f'stroke-linejoin="round"/>')
        parts.append(f'<path d="M{n(x0 - 1)} {n(ky + 3)} L{n(x1 - 1)} {n(ky + length - 3)}" '
                     f'stroke="{SCARF[2]}" stroke-width="1.6" stroke-linecap="round"/>')
        for f in (-2, 0, 2):
            parts.append(f'<path d="M{n(x1 + f)} {n(ky + length + 1)} L{n(x1 + f + 0.5)} '
                         f'{n(ky + length + 4)}" stroke="{SCARF[3]}" stroke-width="1.4" '
                         f'stroke-linecap="round"/>')
    parts.append(f'<circle cx="{n(kx)}" cy="{n(ky)}" r="4.2" fill="{SCARF[1]}" '
                 f'stroke="{SCARF[3]}" stroke-width="2.6"/>')
    return parts


def cloth_back():
    """The back half of the rolled hem, seen behind the stem (the inside of the wool)."""
    cx, cy = BACK_REG[0], BACK_REG[1] - (146 - HEM_Y)
    return [f'<path d="M{n(cx - HEM_RX)} {n(cy)} A{n(HEM_RX)} {n(HEM_RY)} 0 0 1 '
            f'{n(cx + HEM_RX)} {n(cy)} L{n(cx + HEM_RX - 3)} {n(cy + 2)} '
            f'A{n(HEM_RX - 3)} {n(HEM_RY - 3)} 0 0 0 {n(cx - HEM_RX + 3)} {n(cy + 2)} Z" '
            f'fill="{WOOL[1]}" stroke="{WOOL[3]}" stroke-width="3" stroke-linejoin="round"/>',
            f'<path d="M{n(cx - HEM_RX + 6)} {n(cy - 3)} Q{n(cx)} {n(cy - 8)} '
            f'{n(cx + HEM_RX - 6)} {n(cy - 3)}" stroke="{WOOL[0]}" stroke-width="2" '
            f'fill="none" stroke-linecap="round"/>']


# Ice: cubes on the soil across the pot's opening, by pot capacity.
ICE_W = {1: 96, 2: 146, 3: 196}
ICE_H = 44
ICE_REG_Y = 38   # the soil line in the ice picture


def cube(x, y, s, turn):
    """An ice cube seen from above and the front: top face, front face, a shine and a glint."""
    t = s * 0.42
    top = (f"M{n(x)} {n(y - t)} L{n(x + s)} {n(y - t + turn)} L{n(x + s + t * 0.6)} "
           f"{n(y + turn)} L{n(x + t * 0.6)} {n(y)} Z")
    front = (f"M{n(x + t * 0.6)} {n(y)} L{n(x + s + t * 0.6)} {n(y + turn)} "
             f"L{n(x + s + t * 0.6)} {n(y + turn + s * 0.7)} L{n(x + t * 0.6)} {n(y + s * 0.7)} Z")
    side = (f"M{n(x)} {n(y - t)} L{n(x + t * 0.6)} {n(y)} L{n(x + t * 0.6)} {n(y + s * 0.7)} "
            f"L{n(x)} {n(y - t + s * 0.7)} Z")
    return [f'<path d="{side}" fill="{ICE[1]}" opacity="0.95"/>',
            f'<path d="{front}" fill="{ICE[0]}" opacity="0.95"/>',
            f'<path d="{top}" fill="{ICE[2]}" opacity="0.97"/>',
            f'<path d="M{n(x + t * 0.6 + 3)} {n(y + 4)} L{n(x + t * 0.6 + 3)} '
            f'{n(y + s * 0.7 - 4)}" stroke="#ffffff" stroke-width="2.2" stroke-linecap="round"/>',
            f'<path d="{top}" fill="none" stroke="{ICE[3]}" stroke-width="2.4" '
            f'stroke-linejoin="round"/>',
            f'<path d="{front}" fill="none" stroke="{ICE[3]}" stroke-width="2.4" '
            f'stroke-linejoin="round"/>',
            f'<path d="{side}" fill="none" stroke="{ICE[3]}" stroke-width="2.4" '
            f'stroke-linejoin="round"/>']


def ice(capacity):
    """Ice cubes heaped on the soil, with frosty sparkles and a cold breath of mist."""
    w = ICE_W[capacity]
    parts = [f'<ellipse cx="{n(w / 2)}" cy="{n(ICE_REG_Y)}" rx="{n(w / 2 - 6)}" ry="6" '
             f'fill="#e8f7ff" opacity="0.55"/>']
    count = {1: 4, 2: 6, 3: 8}[capacity]
    step = (w - 36) / (count - 1)
    for i in range(count):
        x = 6 + i * step + (3 if i % 2 else 0)
        y = ICE_REG_Y - 14 - (6 if i % 2 else 0)
        s = 17 if i % 2 else 19
        parts += cube(x, y, s, -3 if i % 3 == 0 else 2)
    for i in range(count // 2 + 1):
        x = 12 + i * (w - 24) / (count // 2)
        y = 6 + (i % 2) * 5
        parts.append(f'<path d="M{n(x)} {n(y - 5)} L{n(x + 1.4)} {n(y - 1.4)} L{n(x + 5)} {n(y)} '
                     f'L{n(x + 1.4)} {n(y + 1.4)} L{n(x)} {n(y + 5)} L{n(x - 1.4)} {n(y + 1.4)} '
                     f'L{n(x - 5)} {n(y)} L{n(x - 1.4)} {n(y - 1.4)} Z" fill="#ffffff" '
                     f'stroke="{ICE[3]}" stroke-width="1.2" stroke-linejoin="round"/>')
    return parts


# Headphones: drawn from the top-left corner at (15, 5) of the pot, hugging its rim: the band
# arches over the soil in front of the stem, a cushioned cup on each side of the pot.
PHONES_W, PHONES_H = 90, 48


def headphones():
    w = PHONES_W
    parts = [f'<path d="M14 34 Q14 4 {n(w / 2)} 4 Q{n(w - 14)} 4 {n(w - 14)} 34" fill="none" '
             f'stroke="{PHONES[3]}" stroke-width="9" stroke-linecap="round"/>',
             f'<path d="M14 34 Q14 4 {n(w / 2)} 4 Q{n(w - 14)} 4 {n(w - 14)} 34" fill="none" '
             f'stroke="{PHONES[0]}" stroke-width="4.4" stroke-linecap="round"/>',
             f'<path d="M22 18 Q30 8 {n(w / 2 - 6)} 7" fill="none" stroke="{PHONES[2]}" '
             f'stroke-width="1.8" stroke-linecap="round"/>']
    for cx, flip in ((14, -1), (w - 14, 1)):
        parts += [f'<rect x="{n(cx - 11)}" y="24" width="22" height="22" rx="8" '
                  f'fill="{PHONES[0]}" stroke="{PHONES[3]}" stroke-width="3"/>',
                  f'<rect x="{n(cx - 11 + (11 if flip > 0 else 0))}" y="26" width="10" '
                  f'height="18" rx="5" fill="{PHONES[1]}" opacity="0.8"/>',
                  f'<rect x="{n(cx - 7 - flip * 3)}" y="27" width="14" height="16" rx="6" '
                  f'fill="{CUSHION[0]}" stroke="{CUSHION[3]}" stroke-width="2.2"/>',
                  f'<circle cx="{n(cx - 2 - flip * 3)}" cy="31" r="2" fill="{CUSHION[2]}"/>']
    # a little note rising from the right cup
    parts += [f'<path d="M{n(w - 30)} 22 L{n(w - 30)} 12 L{n(w - 22)} 10 L{n(w - 22)} 20" '
              f'fill="none" stroke="{CUSHION[3]}" stroke-width="2.2" stroke-linejoin="round"/>',
              f'<ellipse cx="{n(w - 32)}" cy="22.5" rx="3" ry="2.4" fill="{CUSHION[0]}" '
              f'stroke="{CUSHION[3]}" stroke-width="1.8"/>',
              f'<ellipse cx="{n(w - 24)}" cy="20.5" rx="3" ry="2.4" fill="{CUSHION[0]}" '
              f'stroke="{CUSHION[3]}" stroke-width="1.8"/>']
    return parts
