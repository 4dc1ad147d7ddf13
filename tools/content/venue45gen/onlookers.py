"""Venue 5's onlookers: five party guests posed per frame (70 x 130, feet at 35,126), each with
a two-frame idle loop "main". Drawn like the other people of the game: a large round head with
dot eyes, catch-lights, a small smile and blush; hair in one or two big shapes with a highlight;
body, arms and legs as separate rounded parts with the one outline; clothes in two colours of the
venue's palette and one accent."""
import math

from common import f

OUTLINE = "#2e2a4a"
SKIN = {"light": ("#ffd9bd", "#f0b896"), "tan": ("#e0a878", "#c98a5c"),
        "warm": ("#f2c29a", "#dba47a")}


def limb(x0, y0, x1, y1, fill, width=5):
    """An arm or a leg as a double stroke: the outline under the fill, round caps."""
    d = "M%s %s L%s %s" % (f(x0), f(y0), f(x1), f(y1))
    return ('<path d="%s" stroke="%s" stroke-width="%s" stroke-linecap="round" fill="none"/>'
            '<path d="%s" stroke="%s" stroke-width="%s" stroke-linecap="round" fill="none"/>'
            % (d, OUTLINE, width + 5, d, fill, width))


def arm(shoulder, angle, length, sleeve, skin, width=7):
    """An arm hanging at an angle (degrees from straight down, positive towards +x)."""
    x0, y0 = shoulder
    a = math.radians(angle)
    x1, y1 = x0 + length * math.sin(a), y0 + length * math.cos(a)
    return (limb(x0, y0, x1, y1, sleeve, width) +
            '<circle cx="%s" cy="%s" r="4.6" fill="%s" stroke="%s" stroke-width="2.6"/>'
            % (f(x1), f(y1 + 1), skin, OUTLINE)), (x1, y1)


def face(cx, cy, skin, smile="smile"):
    out = ['<circle cx="%s" cy="%s" r="17" fill="%s" stroke="%s" stroke-width="3"/>'
           % (f(cx), f(cy), skin[0], OUTLINE)]
    out.append('<path d="M%s %s A17 17 0 0 1 %s %s A13 15 0 0 0 %s %s Z" fill="%s"/>'
               % (f(cx + 6), f(cy - 15.5), f(cx + 6), f(cy + 15.5), f(cx + 6), f(cy - 15.5),
                  skin[1]))
    for dx in (-6, 6):
        out.append('<circle cx="%s" cy="%s" r="2.5" fill="%s"/><circle cx="%s" cy="%s" r="0.9" '
                   'fill="#ffffff"/>' % (f(cx + dx), f(cy + 1), OUTLINE, f(cx + dx - 0.8),
                                         f(cy)))
        out.append('<circle cx="%s" cy="%s" r="2.8" fill="#ff86b6" fill-opacity="0.7"/>'
                   % (f(cx + dx * 1.6), f(cy + 7)))
    if smile == "open":
        out.append('<path d="M%s %s Q%s %s %s %s Z" fill="#8f2755" stroke="%s" stroke-width="1.6"/>'
                   % (f(cx - 4), f(cy + 7), f(cx), f(cy + 13), f(cx + 4), f(cy + 7), OUTLINE))
    else:
        out.append('<path d="M%s %s Q%s %s %s %s" fill="none" stroke="%s" stroke-width="2" '
                   'stroke-linecap="round"/>' % (f(cx - 4), f(cy + 7), f(cx), f(cy + 11),
                                                 f(cx + 4), f(cy + 7), OUTLINE))
    return "".join(out)


def torso(x, y, w, h, base, dark, light, rx=11):
    clip = "M%s %s h%s v%s h%s Z" % (f(x + w * 0.66), f(y + 2), f(w * 0.34 - 2), f(h - 4),
                                     f(-w * 0.34 + 2))
    return ('<rect x="%s" y="%s" width="%s" height="%s" rx="%s" fill="%s" stroke="%s" '
            'stroke-width="3"/><path d="%s" fill="%s"/>'
            '<path d="M%s %s L%s %s" stroke="%s" stroke-width="3" stroke-linecap="round"/>'
            % (f(x), f(y), f(w), f(h), rx, base, OUTLINE, clip, dark, f(x + 6), f(y + 10),
               f(x + 6), f(y + h - 12), light))


def legs(trousers, shoes, spread=0):
    out = []
    for x in (29 - spread, 41 + spread):
        out.append(limb(x, 96, x, 119, trousers, 8))
        out.append('<path d="M%s 118 h12 a3 3 0 0 1 0 7 h-12 Z" fill="%s" stroke="%s" '
                   'stroke-width="2.4" stroke-linejoin="round"/>' % (f(x - 6), shoes, OUTLINE))
    return "".join(out)


def shadow():
    return '<ellipse cx="35" cy="125" rx="22" ry="4.5" fill="#1a1430" fill-opacity="0.3"/>'


def svg(name, frame, body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 70 130" width="70" '
            'height="130">\n  <!-- Onlooker "%s", frame main%02d of its idle loop; feet at '
            '(35, 126). -->\n  %s\n</svg>\n' % (name, frame, body))


def cell(frame):
    """A guest on the phone: blue shirt with a white collar, grey trousers, brown hair."""
    skin = SKIN["light"]
    head_y = 34 + (0 if frame == 1 else 1)
    parts = [shadow(), legs("#4a4a5e", "#2e2a4a")]
    free_angle = -6 if frame == 1 else -24
    a, _ = arm((20, 60), free_angle, 30, "#4f9ed8", skin[0])
    parts.append(a)
    parts.append(torso(17, 52, 36, 46, "#4f9ed8", "#3a7db8", "#a6d4f5"))
    parts.append('<path d="M27 52 L35 60 L43 52 Z" fill="#ffffff" stroke="%s" stroke-width="2.2" '
                 'stroke-linejoin="round"/>' % OUTLINE)
    parts.append(face(35, head_y, skin, "open" if frame == 2 else "smile"))
    parts.append('<path d="M18 %s Q17 %s 35 %s Q53 %s 52 %s Q44 %s 30 %s Q22 %s 18 %s Z" '
                 'fill="#7a4a24" stroke="%s" stroke-width="3" stroke-linejoin="round"/>'
                 % (f(head_y - 2), f(head_y - 20), f(head_y - 20), f(head_y - 20), f(head_y - 4),
                    f(head_y - 12), f(head_y - 11), f(head_y - 8), f(head_y - 2), OUTLINE))
    parts.append('<path d="M25 %s Q31 %s 38 %s" stroke="#b07a44" stroke-width="2.6" fill="none" '
                 'stroke-linecap="round"/>' % (f(head_y - 15), f(head_y - 18), f(head_y - 17)))
    # The arm up to the ear with the phone.
    parts.append(limb(50, 60, 56, 46, "#4f9ed8", 7))
    parts.append('<rect x="49" y="%s" width="9" height="16" rx="2.5" fill="#3d4350" stroke="%s" '
                 'stroke-width="2.2"/>' % (f(head_y - 6), OUTLINE))
    parts.append('<circle cx="55" cy="%s" r="4.6" fill="%s" stroke="%s" stroke-width="2.6"/>'
                 % (f(head_y + 8), skin[0], OUTLINE))
    return svg("cell", frame, "\n  ".join(parts))


def cookie(frame):
    """The cook at the grill: white jacket with gold buttons, chef's hat, spatula."""
    skin = SKIN["tan"]
    parts = [shadow(), legs("#3d3560", "#2e2a4a")]
    a, _ = arm((20, 60), -6, 30, "#f6f2fb", skin[0])
    parts.append(a)
    parts.append(torso(17, 52, 36, 46, "#f6f2fb", "#d8d0e6", "#ffffff"))
    for y in (62, 72, 82):
        parts.append('<circle cx="31" cy="%d" r="1.8" fill="#e8b23a"/><circle cx="40" cy="%d" '
                     'r="1.8" fill="#e8b23a"/>' % (y, y))
    parts.append('<path d="M22 52 L35 58 L48 52" fill="none" stroke="#d9473b" stroke-width="4" '
                 'stroke-linecap="round"/>')
    parts.append(face(35, 36, skin, "open" if frame == 2 else "smile"))
    # The hat: a puffed top on a band.
    parts.append('<path d="M21 22 Q14 8 24 4 Q28 -4 36 2 Q44 -4 48 4 Q58 8 49 22 Z" '
                 'fill="#ffffff" stroke="%s" stroke-width="3" stroke-linejoin="round"/>'
                 '<rect x="21" y="18" width="28" height="8" rx="2" fill="#f6f2fb" stroke="%s" '
                 'stroke-width="3"/><path d="M26 9 Q30 5 34 7" stroke="#d8d0e6" '
                 'stroke-width="2.4" fill="none" stroke-linecap="round"/>' % (OUTLINE, OUTLINE))
    a, hand = arm((50, 60), 12 if frame == 1 else 32, 24, "#f6f2fb", skin[0])
    parts.append(a)
    x, y = hand
    tip = (x - 1, y - 24) if frame == 1 else (x - 3, y - 22)
    parts.append('<path d="M%s %s L%s %s" stroke="#7a8794" stroke-width="3" stroke-linecap="round"/>'
                 '<rect x="%s" y="%s" width="10" height="12" rx="2" fill="#d0d8df" stroke="%s" '
                 'stroke-width="2.2" transform="rotate(%s %s %s)"/>'
                 % (f(x), f(y), f(tip[0]), f(tip[1]), f(tip[0] - 5), f(tip[1] - 10), OUTLINE,
                    -4 if frame == 1 else 8, f(tip[0]), f(tip[1])))
    parts.append('<circle cx="%s" cy="%s" r="4.6" fill="%s" stroke="%s" stroke-width="2.6"/>'
                 % (f(x), f(y + 1), skin[0], OUTLINE))
    return svg("cookie", frame, "\n  ".join(parts))


def critic(frame):
    """The food critic: mustard cardigan, violet beret, a glass of lemonade held up."""
    skin = SKIN["warm"]
    parts = [shadow(), legs("#4a2a78", "#2e2a4a")]
    a, _ = arm((20, 60), -6, 30, "#e8b23a", skin[0])
    parts.append(a)
    parts.append(torso(17, 52, 36, 46, "#e8b23a", "#c99326", "#ffd977"))
    parts.append('<path d="M35 54 L35 96" stroke="#7a5512" stroke-width="2"/>'
                 '<circle cx="38" cy="66" r="1.6" fill="#7a5512"/><circle cx="38" cy="78" r="1.6" '
                 'fill="#7a5512"/>')
    parts.append(face(35, 35, skin, "smile"))
    parts.append('<path d="M16 26 Q18 10 36 10 Q56 10 56 24 Q46 18 36 20 Q24 20 16 26 Z" '
                 'fill="#4a2a78" stroke="%s" stroke-width="3" stroke-linejoin="round"/>'
                 '<circle cx="44" cy="9" r="2.6" fill="#4a2a78" stroke="%s" stroke-width="2"/>'
                 '<path d="M24 16 Q32 12 40 13" stroke="#9468c7" stroke-width="2.4" fill="none" '
                 'stroke-linecap="round"/>' % (OUTLINE, OUTLINE))
    # Glasses.
    parts.append('<circle cx="29" cy="36" r="5" fill="none" stroke="%s" stroke-width="1.8"/>'
                 '<circle cx="41" cy="36" r="5" fill="none" stroke="%s" stroke-width="1.8"/>'
                 '<path d="M34 36 L36 36" stroke="%s" stroke-width="1.8"/>'
                 % (OUTLINE, OUTLINE, OUTLINE))
    up = 0 if frame == 1 else -6
    parts.append(limb(50, 60, 54, 78 + up, "#e8b23a", 7))
    parts.append('<path d="M50 %s L62 %s L60 %s L52 %s Z" fill="#fff0b3" stroke="%s" '
                 'stroke-width="2.2" stroke-linejoin="round"/><rect x="52" y="%s" width="8" '
                 'height="7" fill="#ffd45c"/>' % (f(66 + up), f(66 + up), f(84 + up), f(84 + up),
                                                  OUTLINE, f(76 + up)))
    parts.append('<circle cx="53" cy="%s" r="4.6" fill="%s" stroke="%s" stroke-width="2.6"/>'
                 % (f(79 + up), skin[0], OUTLINE))
    return svg("critic", frame, "\n  ".join(parts))


def flo(frame):
    """Flo, the hostess: lilac party dress, auburn bun, a gold necklace; she waves."""
    skin = SKIN["light"]
    parts = [shadow(), legs("#ffd9bd", "#9468c7")]
    a, _ = arm((20, 60), -6, 30, "#b78ae6", skin[0])
    parts.append(a)
    dress = "M22 54 Q35 50 48 54 L54 98 Q35 104 16 98 Z"
    parts.append('<path d="%s" fill="#b78ae6" stroke="%s" stroke-width="3" '
                 'stroke-linejoin="round"/>' % (dress, OUTLINE))
    parts.append('<path d="M40 56 Q47 56 48 60 L52 97 Q46 99 42 99 Z" fill="#9468c7"/>')
    parts.append('<path d="M23 64 L20 94" stroke="#e1cbff" stroke-width="3" '
                 'stroke-linecap="round"/>')
    parts.append('<path d="M16 98 Q35 104 54 98" fill="none" stroke="%s" stroke-width="3"/>'
                 % OUTLINE)
    parts.append('<path d="M28 55 Q35 62 42 55" fill="none" stroke="#ffd45c" stroke-width="2.4"/>'
                 '<circle cx="35" cy="60" r="2.4" fill="#ffd45c" stroke="#7a5512" '
                 'stroke-width="1.2"/>')
    parts.append(face(35, 34, skin, "open" if frame == 2 else "smile"))
    parts.append('<circle cx="35" cy="11" r="8" fill="#c0622a" stroke="%s" stroke-width="3"/>'
                 '<path d="M17 34 Q14 14 35 15 Q56 14 53 34 Q50 22 35 23 Q21 22 17 34 Z" '
                 'fill="#c0622a" stroke="%s" stroke-width="3" stroke-linejoin="round"/>'
                 '<path d="M23 22 Q29 18 36 18" stroke="#e89a62" stroke-width="2.6" fill="none" '
                 'stroke-linecap="round"/><circle cx="32" cy="9" r="2" fill="#e89a62"/>'
                 % (OUTLINE, OUTLINE))
    wave = 150 if frame == 1 else 170
    a, _ = arm((50, 60), wave, 26, "#b78ae6", skin[0])
    parts.append(a)
    return svg("flo", frame, "\n  ".join(parts))


def young(frame):
    """A teenager: green hoodie, red cap worn backwards, jeans, nodding to the music."""
    skin = SKIN["tan"]
    nod = 0 if frame == 1 else 2
    parts = [shadow(), legs("#4f7fb8", "#f6f2fb")]
    a, _ = arm((20, 60), -6, 30, "#6cc13f", skin[0])
    parts.append(a)
    parts.append(torso(17, 52, 36, 46, "#6cc13f", "#4d9a2e", "#b4ec7e"))
    parts.append('<path d="M26 74 h18 v10 h-18 Z" fill="#4d9a2e" stroke="%s" stroke-width="2"/>'
                 '<path d="M31 53 L30 64 M39 53 L40 64" stroke="#f6f2fb" stroke-width="2"/>'
                 % OUTLINE)
    parts.append(face(35, 35 + nod, skin, "smile"))
    y = 35 + nod
    parts.append('<path d="M18 %s Q18 %s 35 %s Q52 %s 52 %s Z" fill="#f25c54" stroke="%s" '
                 'stroke-width="3" stroke-linejoin="round"/>'
                 '<path d="M18 %s L8 %s L10 %s L20 %s" fill="#cc3f3a" stroke="%s" '
                 'stroke-width="2.6" stroke-linejoin="round"/>'
                 '<path d="M26 %s Q33 %s 40 %s" stroke="#ffb1a9" stroke-width="2.6" fill="none" '
                 'stroke-linecap="round"/>'
                 % (f(y - 8), f(y - 24), f(y - 24), f(y - 24), f(y - 8), OUTLINE, f(y - 10),
                    f(y - 8), f(y - 4), f(y - 5), OUTLINE, f(y - 16), f(y - 20), f(y - 19)))
    a, _ = arm((50, 60), -12 if frame == 1 else -4, 30, "#6cc13f", skin[0])
    parts.append(a)
    return svg("young", frame, "\n  ".join(parts))


FIGURES = {"cell": cell, "cookie": cookie, "critic": critic, "flo": flo, "young": young}


def files():
    out = {}
    for name, draw in FIGURES.items():
        for frame in (1, 2):
            out["characters/%s_main%02d.svg" % (name, frame)] = (lambda d=draw, k=frame: d(k))
    return out
