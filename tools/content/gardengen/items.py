"""The small pictures around plants and pots: seed packets, plant signs, carried harvests, the
soil bar, the colour flag, the forbidden sign, the hearts, the soil pouring animation and the
heart animations."""
import math

import produce as P
from svg import n, mix, rot, shadow, sparkle

# Packet colours by the plant's colour (the colour index of its definition).
PACKET = {
    "green": ("#8cd05a", "#6cb23f", "#c8eea0", "#2b5e1d"),
    "red": ("#ff7a6b", "#e0574a", "#ffc2b8", "#7d1f1c"),
    "blue": ("#6f9ee8", "#527fcc", "#bcd4fa", "#1d3f80"),
    "yellow": ("#ffd45c", "#e8b23a", "#fff0b3", "#7a5512"),
}
KIND_COLOUR = ["green", "green", "red", "blue", "red", "yellow", "blue", "red", "yellow", "green",
               "blue", "green", "yellow", "yellow"]


def seed_packet(kind, pals, colour):
    """A paper seed packet 52x66 with the produce on its face (also drawn small in her hand)."""
    base, dark, light, out = PACKET[colour]
    return [shadow(26, 62, 20, 3.5),
            '<path d="M6 10 L46 10 L46 58 L6 58 Z" fill="#fff8e6"/>',
            '<path d="M34 10 L46 10 L46 58 L34 58 Z" fill="#f3ead2"/>',
            f'<path d="M6 46 L46 46 L46 58 L6 58 Z" fill="{base}"/>',
            f'<path d="M34 46 L46 46 L46 58 L34 58 Z" fill="{dark}"/>',
            f'<path d="M6 10 L46 10 L46 18 L6 18 Z" fill="{base}"/>',
            f'<path d="M6 10 L46 10 L43 5 L9 5 Z" fill="{dark}" stroke="{out}" stroke-width="2.5" '
            f'stroke-linejoin="round"/>',
            f'<path d="M10 14 H30" stroke="{light}" stroke-width="2" stroke-linecap="round"/>',
            P.icon(kind, 26, 32, 1.0, pals),
            '<path d="M11 52 H28 M11 55 H22" stroke="#fff8e6" stroke-width="1.8" '
            'stroke-linecap="round"/>',
            f'<path d="M6 10 L46 10 L46 58 L6 58 Z" fill="none" stroke="{out}" stroke-width="3" '
            f'stroke-linejoin="round"/>']


def plant_sign(kind, pals):
    """The small board on a stake stuck in the soil while the plant is young (36x50; the stake's
    tip at 18, 48)."""
    wood = ("#e8b47a", "#c68a4c", "#f6d7aa", "#5c3714")
    return ['<path d="M16 30 L20 30 L19 48 L17 48 Z" fill="#c68a4c" stroke="#5c3714" '
            'stroke-width="2.4" stroke-linejoin="round"/>',
            f'<rect x="3" y="3" width="30" height="28" rx="5" fill="{wood[0]}" stroke="{wood[3]}" '
            f'stroke-width="3"/>',
            f'<rect x="7" y="7" width="22" height="20" rx="3" fill="#fff8e6"/>',
            f'<path d="M26 6 L31 6 L31 28 L26 28 Z" fill="{wood[1]}" opacity="0.5"/>',
            P.icon(kind, 18, 17, 0.62, pals),
            f'<rect x="3" y="3" width="30" height="28" rx="5" fill="none" stroke="{wood[3]}" '
            f'stroke-width="3"/>']


def carried(kind, pals):
    """The harvest in her hands (52x48): produce in a little basket, flowers as a bouquet."""
    if kind in ("rose", "bluehydra"):
        fp = pals["fruit"]
        parts = []
        for a in (-26, 0, 24):
            x, y = rot(0, -22, a)
            parts.append(P.line(f"M26 40 L{n(26 + x)} {n(40 + y)}", "#2b5e1d", 5))
            parts.append(P.line(f"M26 40 L{n(26 + x)} {n(40 + y)}", "#5aae3a", 2.2))
        for x, y, r in ((15, 17, 8.5), (37, 17, 8.5), (26, 11, 9.5)):
            parts.append(P.rose_bloom(x, y, r, fp) if kind == "rose" else
                         P.hydrangea(x, y, r + 1, fp))
        parts.append('<path d="M14 30 L38 30 L31 46 L21 46 Z" fill="#f4e2c4" stroke="#8f6a3a" '
                     'stroke-width="2.6" stroke-linejoin="round"/>')
        parts.append('<path d="M19 37 Q26 41 33 37" stroke="#ff86b6" stroke-width="3" '
                     'fill="none" stroke-linecap="round"/>')
        return parts
    parts = ['<path d="M9 30 Q26 6 43 30" fill="none" stroke="#6e4a22" stroke-width="6" '
             'stroke-linecap="round"/>',
             '<path d="M9 30 Q26 6 43 30" fill="none" stroke="#e9c892" stroke-width="2.4" '
             'stroke-linecap="round"/>']
    if kind == "greentea":
        # Picked tea tips, glossy and narrow: basil's basket holds broad light leaves.
        for x, y, a in ((18, 26, -24), (34, 26, 24), (26, 23, 0)):
            parts.append(f'<g transform="rotate({a} {x} {y + 4})">'
                         f"{P.tea_tip(x, y, 0.9, pals['leaf'], pals['leaf'][0])}</g>")
    else:
        parts.append(P.icon(kind, 26, 17, 0.95, pals))
    parts += ['<path d="M5 29 H47 L42 46 H10 Z" fill="#e9c892" stroke="#6e4a22" stroke-width="3" '
              'stroke-linejoin="round"/>',
              '<path d="M36 29 H47 L42 46 H34 Z" fill="#c9a16a"/>',
              '<path d="M9 35 H44 M10 41 H42" stroke="#c9a16a" stroke-width="2.2"/>',
              '<path d="M5 29 H47 L42 46 H10 Z" fill="none" stroke="#6e4a22" stroke-width="3" '
              'stroke-linejoin="round"/>']
    return parts


def bar_background():
    """The soil bar's frame and empty track (84x16)."""
    return ['<rect x="1.5" y="1.5" width="81" height="13" rx="6.5" fill="#fff8e6" stroke="#5c3714" '
            'stroke-width="3"/>',
            '<rect x="5" y="5" width="74" height="6" rx="3" fill="#e2d3b4"/>']


def bar_fill():
    """The soil bar's fill (84x16, clipped from the left as the soil is worked in)."""
    return ['<rect x="4" y="4" width="76" height="8" rx="4" fill="#8a5a3a"/>',
            '<rect x="4" y="8" width="76" height="4" rx="2" fill="#6b4124"/>',
            '<path d="M8 6 H70" stroke="#c08a5a" stroke-width="2" stroke-linecap="round"/>']


def flag_back():
    """The colour flag's cloth, light so that the pot's colour tints it (44x54)."""
    cloth = "M11 7 L41 9 L35 20 L41 31 L11 33 Z"
    return [f'<path d="{cloth}" fill="#ffffff"/>',
            '<path d="M11 25 L38 26 L41 31 L11 33 Z" fill="#d8d8d8"/>']


def flag_front():
    """The flag's pole, outline and shine, drawn over the tinted cloth (44x54)."""
    cloth = "M11 7 L41 9 L35 20 L41 31 L11 33 Z"
    return [shadow(9, 51, 7, 2),
            '<path d="M9 4 V50" stroke="#5c3714" stroke-width="6" stroke-linecap="round"/>',
            '<path d="M9 4 V50" stroke="#c68a4c" stroke-width="2.6" stroke-linecap="round"/>',
            '<circle cx="9" cy="4" r="3.4" fill="#ffd140" stroke="#6b2d16" stroke-width="2"/>',
            '<path d="M14 11 L30 12" stroke="#ffffff" stroke-width="2.4" stroke-linecap="round" '
            'opacity="0.7"/>',
            f'<path d="{cloth}" fill="none" stroke="#3d3d4a" stroke-width="2.6" '
            f'stroke-linejoin="round"/>']


def forbidden_sign():
    """A round no-entry sign (48x48)."""
    return ['<circle cx="24" cy="24" r="20" fill="#ffffff" stroke="#7d1f1c" stroke-width="3"/>',
            '<circle cx="24" cy="24" r="15" fill="none" stroke="#f25c54" stroke-width="6"/>',
            '<path d="M13.5 34.5 L34.5 13.5" stroke="#f25c54" stroke-width="6"/>',
            '<circle cx="24" cy="24" r="20" fill="none" stroke="#7d1f1c" stroke-width="3"/>',
            '<circle cx="24" cy="24" r="11.5" fill="none" stroke="#7d1f1c" stroke-width="1.6"/>']


HEART = ("M6.5 11 C1 7.2 0.6 4.6 1.2 3.2 C2 1.2 4.6 0.8 6.5 3.1 C8.4 0.8 11 1.2 11.8 3.2 "
         "C12.4 4.6 12 7.2 6.5 11 Z")


def heart_full():
    """One whole heart of the heart row (13x12)."""
    return [f'<path d="{HEART}" fill="#f2545c" stroke="#7d1f1c" stroke-width="1.6" '
            f'stroke-linejoin="round"/>',
            '<path d="M7.4 8.9 Q10.5 6.3 10.8 4.2" stroke="#c9373f" stroke-width="1.6" '
            'fill="none" stroke-linecap="round"/>',
            '<circle cx="3.8" cy="4.2" r="1.2" fill="#ffd6d8"/>']


def heart_empty():
    """A drained heart (13x12): drawn over the whole heart from the top down as it drains."""
    return [f'<path d="{HEART}" fill="#efe3d8" stroke="#7a6a60" stroke-width="1.6" '
            f'stroke-linejoin="round"/>',
            '<path d="M7.4 8.9 Q10.5 6.3 10.8 4.2" stroke="#d4c4b6" stroke-width="1.6" '
            'fill="none" stroke-linecap="round"/>']


def big_heart(cx, cy, r, opacity=1.0):
    s = r / 6.0
    return (f'<g opacity="{n(opacity)}" transform="translate({n(cx - 6.5 * s)} {n(cy - 6 * s)}) '
            f'scale({n(s)})"><path d="{HEART}" fill="#f2545c" stroke="#7d1f1c" '
            f'stroke-width="{n(2.6 / s)}" stroke-linejoin="round"/><circle cx="3.8" cy="4.2" '
            f'r="1.2" fill="#ffd6d8"/></g>')


def plus(cx, cy, r, opacity=1.0):
    d = (f"M{n(cx - r)} {n(cy)} H{n(cx + r)} M{n(cx)} {n(cy - r)} V{n(cy + r)}")
    return (f'<g opacity="{n(opacity)}"><path d="{d}" stroke="#2b5e1d" stroke-width="6.5" '
            f'stroke-linecap="round"/><path d="{d}" stroke="#8ee05a" stroke-width="3" '
            f'stroke-linecap="round"/></g>')


def heart_increase(frame, count):
    """A heart with a plus that pops up and fades (60x70, registration at 30, 66)."""
    t = frame / (count - 1)
    y = 52 - 34 * t
    grow = min(1.0, 0.55 + t * 2.2)
    fade = 1.0 if t < 0.6 else max(0.0, 1 - (t - 0.6) / 0.4)
    return [big_heart(30, y, 10 * grow, fade), plus(44, y - 10, 5 * grow, fade)]


def heart_bonus(frame, count):
    """A burst of hearts rising around the plant with twinkles (120x140, registration 60, 136)."""
    t = frame / (count - 1)
    parts = []
    for k, (x0, delay, r) in enumerate(((30, 0.0, 8), (60, 0.15, 11), (90, 0.05, 8),
                                        (45, 0.3, 6), (77, 0.35, 6.5))):
        u = max(0.0, min(1.0, (t - delay) / 0.65))
        if u <= 0:
            continue
        y = 120 - 100 * u
        x = x0 + 6 * math.sin(u * 6 + k)
        fade = 1.0 if u < 0.7 else max(0.05, 1 - (u - 0.7) / 0.3)
        parts.append(big_heart(x, y, r * min(1.0, 0.4 + u * 2), fade))
    for k, (x, y) in enumerate(((20, 70), (100, 50), (62, 30))):
        if (frame + k) % 3 != 2:
            parts.append(f'<g opacity="{n(max(0.1, 1 - t))}">{sparkle(x, y, 6)}</g>')
    return parts


def soil_pour(frame):
    """The sack tipped over the pot and soil running into it (120x130, registration at 60, 126:
    the middle of the pot's opening)."""
    tilt = (132, 146, 154, 148)[frame]
    parts = []
    # the growing heap in the opening
    heap = 2 + frame * 1.5
    parts.append(f'<path d="M36 126 Q48 {n(126 - heap * 2)} 60 {n(126 - heap * 2.2)} '
                 f'Q72 {n(126 - heap * 2)} 84 126 Z" fill="#7a4a2a" stroke="#3f2210" '
                 f'stroke-width="2" stroke-linejoin="round"/>')
    # the stream of soil, from the sack's mouth down into the heap
    if frame > 0:
        parts.append('<path d="M63 66 Q60 88 60 112" stroke="#7a4a2a" stroke-width="6" '
                     'fill="none" stroke-linecap="round"/>')
        for k in range(6):
            u = ((k / 6.0) + frame * 0.09) % 1.0
            x = 63 - 3 * u + math.sin(k * 2 + frame) * 2.5
            y = 68 + 46 * u
            parts.append(f'<circle cx="{n(x)}" cy="{n(y)}" r="{n(2.8 - u)}" fill="#7a4a2a" '
                         f'stroke="#3f2210" stroke-width="1.2"/>')
    # the sack, its mouth turned down towards the pot
    sack = ("M-26 -8 Q0 -16 26 -8 L30 32 Q30 38 24 38 L-24 38 Q-30 38 -30 32 Z")
    parts.append(f'<g transform="translate(63 62) scale(0.82) rotate({-tilt}) translate(0 8)">'
                 f'<path d="{sack}" fill="#c68a4c"/>'
                 f'<path d="M8 -12 Q26 -10 26 -8 L30 32 Q30 38 24 38 L10 38 Q16 8 8 -12 Z" '
                 f'fill="#a56b33"/>'
                 f'<path d="M-24 0 Q-21 -2 -20 2 L-21 28 Q-23 30 -24 27 Z" fill="#e8b47a"/>'
                 f'<ellipse cx="0" cy="-8" rx="26" ry="6" fill="#4a2a14" stroke="#5c3714" '
                 f'stroke-width="2.5"/>'
                 f'<path d="M-12 12 Q0 6 12 12 Q0 18 -12 12 Z" fill="#8a5a3a"/>'
                 f'<path d="{sack}" fill="none" stroke="#5c3714" stroke-width="3" '
                 f'stroke-linejoin="round"/></g>')
    return parts
