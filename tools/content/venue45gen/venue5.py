"""Venue 5, the evening garden party at dusk: a violet sky with the first stars, the house and
the trees beyond the hedge, strings of lights (daylight); the clipped hedge with a rose arbour,
lantern posts, the buffet table, the lawn and the grill's patio (floor1); the lilac border in
front (ledge1); the grill; and the obstacle pictures.

The starting pots of the venue's first level stand in a row at y 312 to 422 (x 200 to 980) and
one at (400, 520): the grill, its cook and the guests keep to the edges and the front right."""
import random

from common import Svg, block_rects, f, scallop, shaded, shadow, tuft

LAWN = ("#6fa86b", "#55894f", "#9bcf92", "#22422a")
GOLD = ("#ffd45c", "#e8b23a", "#fff0b3", "#7a5512")
LILAC = ("#b78ae6", "#9468c7", "#e1cbff", "#4a2a78")
HEDGE = ("#4f8a4f", "#3d7240", "#79ad6f", "#22422a")
STONE = ("#d8d0e6", "#b8aecb", "#f0ebf7", "#4a3f66")
CLOTH = ("#fff8e6", "#e6dcc4", "#ffffff", "#6e5a3a")

# The lantern posts' tops and the arbour's shoulders: the light strings hang between them.
POSTS = [(30, 70), (994, 70)]
ARBOUR_L, ARBOUR_R = (436, 104), (588, 104)


def swag(a, b, sag):
    (x0, y0), (x1, y1) = a, b
    return (x0, y0, (x0 + x1) / 2, max(y0, y1) + sag, x1, y1)


def on_swag(sw, t):
    x0, y0, cx, cy, x1, y1 = sw
    u = 1 - t
    return (u * u * x0 + 2 * u * t * cx + t * t * x1, u * u * y0 + 2 * u * t * cy + t * t * y1)


def bulb(s, x, y, pal):
    base, dark, light, outline = pal
    s.add('<circle cx="%s" cy="%s" r="13" fill="%s" fill-opacity="0.12"/>' % (f(x), f(y + 10),
                                                                            GOLD[2]))
    s.add('<rect x="%s" y="%s" width="6" height="5" fill="#3d3560"/>' % (f(x - 3), f(y - 1)))
    s.add('<ellipse cx="%s" cy="%s" rx="7" ry="9" fill="%s" stroke="%s" stroke-width="2.4"/>'
          % (f(x), f(y + 11), base, outline))
    s.add('<circle cx="%s" cy="%s" r="2.4" fill="%s"/>' % (f(x - 2.4), f(y + 8), light))


def paper_lantern(s, x, y, r, pal):
    base, dark, light, outline = pal
    s.add('<circle cx="%s" cy="%s" r="%s" fill="%s" fill-opacity="0.12"/>'
          % (f(x), f(y + r), f(r * 1.6), GOLD[2]))
    s.add('<path d="M%s %s L%s %s" stroke="#3d3560" stroke-width="2"/>' % (f(x), f(y - 6), f(x),
                                                                          f(y)))
    body = "M%s %s Q%s %s %s %s Q%s %s %s %s Z" % (f(x), f(y), f(x + r * 1.45), f(y + r),
                                                    f(x), f(y + 2 * r), f(x - r * 1.45),
                                                    f(y + r), f(x), f(y))
    shaded(s, body, base, dark, light, outline, r * 0.35, 0, x - r * 0.4, y + r * 0.6, r * 0.22,
           2.6)
    for k in (-0.4, 0.4):
        s.add('<path d="M%s %s Q%s %s %s %s" fill="none" stroke="%s" stroke-width="1.6"/>'
              % (f(x), f(y + 1), f(x + k * r * 1.6), f(y + r), f(x), f(y + 2 * r - 1), dark))
    s.add('<rect x="%s" y="%s" width="%s" height="4" rx="1" fill="%s"/>'
          % (f(x - r * 0.35), f(y - 1), f(r * 0.7), outline))
    s.add('<rect x="%s" y="%s" width="%s" height="4" rx="1" fill="%s"/>'
          % (f(x - r * 0.35), f(y + 2 * r - 3), f(r * 0.7), outline))


def daylight():
    s = Svg(0, 0, 1024, 250, "Venue 5 sky and far scenery: dusk over the garden party, the "
            "first stars and the moon, the house and the trees beyond the hedge, and strings of "
            "lights and paper lanterns between the lantern posts and the arbour.")
    s.add('<rect x="0" y="0" width="1024" height="250" fill="#3f3a6b"/>')
    s.add('<rect x="0" y="0" width="1024" height="64" fill="#35305d"/>')
    s.add('<rect x="0" y="120" width="1024" height="130" fill="#574c84"/>')
    s.add('<rect x="0" y="168" width="1024" height="82" fill="#7a5f95"/>')
    # The first stars and the crescent moon.
    rnd = random.Random(5)
    for _ in range(26):
        x, y = rnd.uniform(10, 1014), rnd.uniform(8, 110)
        s.add('<circle cx="%s" cy="%s" r="%s" fill="#fff0b3" fill-opacity="%s"/>'
              % (f(x), f(y), f(rnd.uniform(1.2, 2.2)), f(rnd.uniform(0.6, 1.0))))
    s.add('<path d="M196 22 A30 30 0 1 0 196 82 A16 30 0 1 1 196 22 Z" fill="#fff0b3" '
          'stroke="#e8b23a" stroke-width="3" stroke-linejoin="round"/>')
    s.add('<circle cx="178" cy="40" r="3" fill="#ffffff"/>')
    # Tree tops and the house beyond the hedge, its windows lit.
    for x, y, r in ((40, 150, 46), (120, 140, 40), (330, 152, 42), (700, 150, 38),
                    (790, 138, 48), (900, 148, 44), (990, 140, 40)):
        s.add('<path d="%s" fill="#3a3562" stroke="#2a2548" stroke-width="3"/>'
              % scallop(x, y, r, r * 0.9, 8, 0.12))
    s.add('<g stroke="#2a2548" stroke-width="3" stroke-linejoin="round">'
          '<rect x="500" y="116" width="150" height="70" fill="#4a4278"/>'
          '<path d="M486 120 L575 72 L664 120 Z" fill="#3a3562"/>'
          '<rect x="612" y="78" width="18" height="28" fill="#3a3562"/></g>')
    for x in (520, 560, 600):
        s.add('<rect x="%d" y="132" width="22" height="24" fill="#ffd45c" stroke="#7a5512" '
              'stroke-width="2.4"/><path d="M%d 132 L%d 156 M%d 144 L%d 144" stroke="#e8b23a" '
              'stroke-width="2"/>' % (x, x + 11, x + 11, x, x + 22))
    # Strings of lights: posts to the arbour, bulbs in gold and lilac, paper lanterns between.
    for a, b, sag in ((POSTS[0], ARBOUR_L, 46), (ARBOUR_R, POSTS[1], 46), (ARBOUR_L, ARBOUR_R,
                                                                           12)):
        sw = swag(a, b, sag)
        s.add('<path d="M%s %s Q%s %s %s %s" fill="none" stroke="#2a2548" stroke-width="2.4"/>'
              % tuple(f(v) for v in sw))
        n = max(2, int(abs(b[0] - a[0]) / 56))
        for i in range(1, n):
            x, y = on_swag(sw, i / n)
            if i % 3 == 0 and abs(b[0] - a[0]) > 200:
                paper_lantern(s, x, y + 4, 14, LILAC if i % 2 else GOLD)
            else:
                bulb(s, x, y, GOLD if i % 2 else LILAC)
    return s.text()


def lantern_post(s, x, top, foot):
    shadow(s, x, foot, 22, 5)
    s.add('<rect x="%d" y="%d" width="10" height="%d" rx="2" fill="#4a4278" stroke="#22203e" '
          'stroke-width="3"/>' % (x - 5, top + 26, foot - top - 26))
    s.add('<path d="M%d %d L%d %d" stroke="#6d64a0" stroke-width="2.4"/>' % (x - 2, top + 30,
                                                                             x - 2, foot - 4))
    s.add('<circle cx="%d" cy="%d" r="24" fill="#fff0b3" fill-opacity="0.14"/>' % (x, top + 14))
    s.add('<g stroke="%s" stroke-width="3" stroke-linejoin="round">'
          '<path d="M%d %d L%d %d L%d %d L%d %d Z" fill="%s"/>'
          '<path d="M%d %d L%d %d L%d %d Z" fill="#4a4278" stroke="#22203e"/>'
          '<rect x="%d" y="%d" width="20" height="5" fill="#4a4278" stroke="#22203e"/></g>'
          % (GOLD[3], x - 10, top + 4, x + 10, top + 4, x + 8, top + 24, x - 8, top + 24, GOLD[0],
             x - 14, top + 5, x, top - 8, x + 14, top + 5, x - 10, top + 22))
    s.add('<path d="M%d %d L%d %d" stroke="%s" stroke-width="3" stroke-linecap="round"/>'
          % (x - 5, top + 8, x - 5, top + 18, GOLD[2]))


def arbour(s):
    """A white trellis arch in the hedge, grown over with lilac wisteria and pink roses."""
    x0, x1, top, foot = 440, 584, 96, 252
    for x in (x0, x1):
        s.add('<rect x="%d" y="%d" width="16" height="%d" rx="3" fill="#f6f2fb" stroke="%s" '
              'stroke-width="3"/>' % (x - 8, top + 40, foot - top - 40, STONE[3]))
        for y in range(top + 56, foot - 8, 22):
            s.add('<path d="M%d %d L%d %d" stroke="%s" stroke-width="2"/>' % (x - 8, y, x + 8, y,
                                                                            STONE[1]))
    s.add('<path d="M%d %d Q%d %d %d %d" fill="none" stroke="%s" stroke-width="16" '
          'stroke-linecap="round"/>' % (x0, top + 44, (x0 + x1) / 2, top - 40, x1, top + 44,
                                        STONE[3]))
    s.add('<path d="M%d %d Q%d %d %d %d" fill="none" stroke="#f6f2fb" stroke-width="10" '
          'stroke-linecap="round"/>' % (x0, top + 44, (x0 + x1) / 2, top - 40, x1, top + 44))
    rnd = random.Random(9)
    # Leaves and blossom along the arch, hanging wisteria clusters.
    for i in range(15):
        t = i / 14
        u = 1 - t
        x = u * u * x0 + 2 * u * t * (x0 + x1) / 2 + t * t * x1
        y = u * u * (top + 44) + 2 * u * t * (top - 40) + t * t * (top + 44)
        s.add('<path d="%s" fill="%s" stroke="%s" stroke-width="2.4"/>'
              % (scallop(x, y, 14, 10, 6, 0.15, i), HEDGE[0], HEDGE[3]))
    for i, x in enumerate((452, 476, 502, 526, 552, 574)):
        y = top + 8 + abs(512 - x) * 0.5
        length = 26 + rnd.uniform(0, 14)
        s.add('<path d="M%d %d Q%d %d %d %d Q%d %d %d %d Z" fill="%s" stroke="%s" '
              'stroke-width="2.4" stroke-linejoin="round"/>'
              % (x - 8, y, x - 6, y + length * 0.6, x, y + length, x + 6, y + length * 0.6,
                 x + 8, y, LILAC[0], LILAC[3]))
        s.add('<path d="M%d %d l0 %d" stroke="%s" stroke-width="2.4" stroke-linecap="round"/>'
              % (x - 2, y + 4, int(length * 0.4), LILAC[2]))
    for x, y in ((448, 150), (580, 140), (470, 100), (556, 96), (512, 78)):
        rose(s, x, y, 7)


def rose(s, x, y, r):
    s.add('<circle cx="%s" cy="%s" r="%s" fill="#ff86b6" stroke="#8f2755" stroke-width="2.2"/>'
          '<path d="M%s %s q%s %s %s 0" fill="none" stroke="#e8639b" stroke-width="1.8"/>'
          '<circle cx="%s" cy="%s" r="%s" fill="#ffd0e3"/>'
          % (f(x), f(y), f(r), f(x - r * 0.5), f(y), f(r * 0.5), f(r * 0.5), f(r), f(x - r * 0.3),
             f(y - r * 0.35), f(r * 0.28)))


def hedge(s):
    # The clipped hedge across the back, its top in soft rounds; the arbour breaks it.
    top = "M-10 246 L-10 176"
    for x in range(-10, 1030, 52):
        top += " Q%d %d %d %d" % (x + 26, 156, x + 52, 176)
    top += " L1034 246 Z"
    shaded(s, top, HEDGE[0], HEDGE[1], HEDGE[2], HEDGE[3], 0, 0, 0, 0, 0)
    s.add('<rect x="-10" y="224" width="1044" height="24" fill="%s"/>' % HEDGE[1])
    s.add('<path d="%s" fill="none" stroke="%s" stroke-width="3"/>' % (top, HEDGE[3]))
    for x in range(16, 1024, 52):
        s.add('<path d="M%d 180 q10 -8 22 -6" fill="none" stroke="%s" stroke-width="3" '
              'stroke-linecap="round"/>' % (x, HEDGE[2]))
    rnd = random.Random(12)
    for _ in range(40):
        x, y = rnd.uniform(0, 1024), rnd.uniform(190, 232)
        s.add('<path d="M%s %s q4 -5 8 0" fill="none" stroke="%s" stroke-width="2"/>'
              % (f(x), f(y), HEDGE[1] if rnd.random() < 0.5 else "#5f9a5a"))
    # The opening behind the arbour: a glimpse of the lit garden path beyond.
    s.add('<path d="M450 248 L450 160 Q512 120 574 160 L574 248 Z" fill="#2e3a4a" '
          'stroke="%s" stroke-width="3"/>' % HEDGE[3])
    s.add('<path d="M486 248 L500 200 L524 200 L538 248 Z" fill="#8a7fa8"/>')


def hedge_border(s):
    """Lilac and rose blooms along the hedge's foot, with gaps at the arbour and the lantern posts."""
    rnd = random.Random(31)
    for x in range(60, 1000, 26):
        if 420 < x < 604:
            continue
        y = 246 + rnd.uniform(-3, 3)
        s.add('<path d="%s" fill="%s" stroke="%s" stroke-width="2.4"/>'
              % (scallop(x, y, 17, 11, 6, 0.16, x), HEDGE[0], HEDGE[3]))
        if rnd.random() < 0.6:
            for dx, dy in ((-6, -4), (5, -7), (1, 2)):
                s.add('<circle cx="%s" cy="%s" r="3.6" fill="%s" stroke="%s" stroke-width="1.4"/>'
                      % (f(x + dx), f(y + dy), LILAC[0] if rnd.random() < 0.6 else LILAC[2],
                         LILAC[3]))
        else:
            rose(s, x + rnd.uniform(-4, 4), y - 3, 5)


def shrub(s, x, y, r, seed):
    """A round hydrangea shrub standing on (x, y): lilac heads on dark leaves."""
    shadow(s, x, y, r * 1.1, r * 0.2)
    path = scallop(x, y - r * 0.8, r, r * 0.8, 8, 0.14, seed)
    shaded(s, path, HEDGE[0], HEDGE[1], HEDGE[2], HEDGE[3], r * 0.2, r * 0.2, x - r * 0.4,
           y - r * 1.2, r * 0.14)
    rnd = random.Random(seed)
    for _ in range(5):
        hx, hy = x + rnd.uniform(-0.6, 0.6) * r, y - r * 0.8 + rnd.uniform(-0.5, 0.4) * r
        head = scallop(hx, hy, 12, 10, 6, 0.2, hx)
        shaded(s, head, LILAC[0], LILAC[1], LILAC[2], LILAC[3], 3, 3, hx - 4, hy - 4, 2.4, 2.4)


def fireflies(s):
    rnd = random.Random(17)
    for _ in range(14):
        x, y = rnd.uniform(30, 994), rnd.uniform(270, 680)
        s.add('<circle cx="%s" cy="%s" r="7" fill="%s" fill-opacity="0.25"/>'
              '<circle cx="%s" cy="%s" r="2.4" fill="%s"/>' % (f(x), f(y), GOLD[2], f(x), f(y),
                                                               GOLD[0]))


def buffet(s):
    """The buffet table in the back left corner: a cream cloth, a cake, lemonade and cups."""
    x, y, w = 36, 300, 150
    shadow(s, x + w / 2, y + 4, w * 0.6, 8)
    s.add('<g stroke="%s" stroke-width="3" stroke-linejoin="round">'
          '<path d="M%d %d L%d %d L%d %d L%d %d Z" fill="%s"/></g>'
          % (CLOTH[3], x, y - 56, x + w, y - 56, x + w + 6, y, x - 6, y, CLOTH[0]))
    s.add('<path d="M%d %d L%d %d L%d %d L%d %d Z" fill="%s"/>'
          % (x + w - 30, y - 53, x + w - 2, y - 53, x + w + 3, y - 3, x + w - 26, y - 3, CLOTH[1]))
    for k in range(6):
        s.add('<path d="M%d %d q12 10 25 0" fill="none" stroke="%s" stroke-width="2.4"/>'
              % (x + k * 25, y - 44, LILAC[1]))
    # Cake on a stand.
    s.add('<g stroke="%s" stroke-width="3" stroke-linejoin="round">'
          '<path d="M64 250 L72 238 L96 238 L104 250 Z" fill="#f0ebf7"/>'
          '<rect x="62" y="206" width="44" height="32" rx="4" fill="#ffd0e3" stroke="#8f2755"/>'
          '<path d="M62 214 q11 8 22 0 q11 8 22 0" fill="#ffffff" stroke="#8f2755"/></g>'
          % STONE[3])
    s.add('<path d="M84 206 l0 -10" stroke="#fff8e6" stroke-width="3"/>'
          '<path d="M84 194 q-4 -6 0 -10 q4 4 0 10 z" fill="#ffd45c" stroke="#e8b23a" '
          'stroke-width="1.6"/>')
    # A jug of lemonade and cups.
    s.add('<g stroke="#7a5512" stroke-width="2.6" stroke-linejoin="round">'
          '<path d="M120 250 L122 212 L146 212 L148 250 Z" fill="#fff0b3"/>'
          '<path d="M146 220 q12 2 8 18 l-6 -2" fill="none"/></g>'
          '<rect x="124" y="228" width="20" height="18" fill="#ffd45c"/>'
          '<path d="M126 216 L126 246" stroke="#ffffff" stroke-width="2.4"/>')
    for cx in (160, 176):
        s.add('<path d="M%d 250 L%d 236 L%d 236 L%d 250 Z" fill="%s" stroke="%s" '
              'stroke-width="2.2"/>' % (cx - 6, cx - 7, cx + 7, cx + 6, LILAC[0], LILAC[3]))


def patio(s):
    """Round flagstones under the grill in the front right."""
    cx, cy = 876, 610
    s.add('<ellipse cx="%d" cy="%d" rx="128" ry="58" fill="%s" stroke="%s" stroke-width="3"/>'
          % (cx, cy, STONE[1], STONE[3]))
    rnd = random.Random(3)
    for i in range(14):
        a = i / 14 * 6.283
        import math
        r = 0.62 if i % 2 else 0.28
        x = cx + 128 * r * math.cos(a)
        y = cy + 58 * r * math.sin(a)
        s.add('<ellipse cx="%s" cy="%s" rx="%s" ry="%s" fill="%s" stroke="%s" stroke-width="2"/>'
              % (f(x), f(y), f(rnd.uniform(20, 26)), f(rnd.uniform(9, 12)), STONE[0], STONE[1]))


def floor1():
    s = Svg(0, 0, 1024, 768, "Venue 5 garden: the clipped hedge with its rose arbour, the "
            "lantern posts, the buffet table, the striped lawn with pools of lantern light and "
            "petals, and the patio of the grill.")
    s.add('<rect x="0" y="236" width="1024" height="532" fill="%s"/>' % LAWN[0])
    s.add('<g fill="#78b174">')
    for y, h in ((300, 64), (430, 80), (580, 84)):
        s.add('<rect x="0" y="%d" width="1024" height="%d"/>' % (y, h))
    s.add('</g>')
    s.add('<rect x="0" y="236" width="1024" height="34" fill="%s"/>' % LAWN[1])
    s.add('<rect x="0" y="268" width="1024" height="8" fill="#62996a"/>')
    # Pools of warm light under the lights.
    for x, y, rx in ((512, 300, 160), (200, 330, 120), (820, 330, 120), (40, 300, 60),
                     (990, 300, 60)):
        s.add('<ellipse cx="%d" cy="%d" rx="%d" ry="%d" fill="#fff0b3" fill-opacity="0.13"/>'
              % (x, y, rx, rx * 0.3))
    for x, y in ((320, 480), (690, 520), (560, 700), (240, 640), (780, 430), (140, 520),
                 (620, 380), (460, 600), (900, 480)):
        tuft(s, x, y, "#4f8a4f")
    rnd = random.Random(21)
    for _ in range(30):
        x, y = rnd.uniform(10, 1014), rnd.uniform(290, 690)
        col = rnd.choice((LILAC[2], "#ffd0e3", "#ffffff", LILAC[0]))
        s.add('<ellipse cx="%s" cy="%s" rx="3.4" ry="2.2" fill="%s" transform="rotate(%d %s %s)"/>'
              % (f(x), f(y), col, rnd.randint(0, 180), f(x), f(y)))
    fireflies(s)
    hedge(s)
    hedge_border(s)
    arbour(s)
    shrub(s, 44, 700, 46, 5)
    shrub(s, 1000, 540, 40, 7)
    for x, top in POSTS:
        lantern_post(s, x, top - 12, 292)
    buffet(s)
    patio(s)
    return s.text()


def ledge1():
    s = Svg(0, 676, 1024, 92, "Venue 5 front border: a low stone edge with lilac flowers and "
            "little lanterns, in front of the lawn.")
    body = "M-10 706 Q512 690 1034 706 L1034 768 L-10 768 Z"
    s.add('<path d="%s" fill="%s"/>' % (body, STONE[0]))
    s.add('<path d="M-10 724 Q512 710 1034 724 L1034 768 L-10 768 Z" fill="%s"/>' % STONE[1])
    for x in range(0, 1024, 64):
        s.add('<path d="M%d 708 L%d 768" stroke="%s" stroke-width="2"/>' % (x + 40, x + 40,
                                                                           STONE[1]))
    s.add('<path d="M0 712 Q512 698 1024 712" fill="none" stroke="%s" stroke-width="3" '
          'stroke-linecap="round"/>' % STONE[2])
    s.add('<path d="%s" fill="none" stroke="%s" stroke-width="3"/>' % (body, STONE[3]))
    # Lavender tufts and lilac blooms along the edge.
    rnd = random.Random(8)
    for x in range(12, 1024, 34):
        y = 702 - (1 - abs(x - 512) / 512) * 8
        s.add('<path d="M%d %d l-5 -16 M%d %d l0 -20 M%d %d l5 -16" stroke="%s" '
              'stroke-width="2.6" stroke-linecap="round"/>' % (x, y, x, y, x, y, HEDGE[1]))
        for dx, dy in ((-5, -18), (0, -22), (5, -18)):
            s.add('<ellipse cx="%d" cy="%s" rx="3.4" ry="5" fill="%s" stroke="%s" '
                  'stroke-width="1.6"/>' % (x + dx, f(y + dy), LILAC[0] if rnd.random() < 0.6
                                            else LILAC[2], LILAC[3]))
    for x in (150, 400, 650, 880):
        s.add('<circle cx="%d" cy="700" r="16" fill="#fff0b3" fill-opacity="0.3"/>'
              '<rect x="%d" y="692" width="14" height="16" rx="3" fill="#ffd45c" stroke="#7a5512" '
              'stroke-width="2.4"/><path d="M%d 690 L%d 684 L%d 690 Z" fill="#4a4278" '
              'stroke="#22203e" stroke-width="2.4" stroke-linejoin="round"/>'
              % (x, x - 7, x - 9, x, x + 9))
    return s.text()


def bloks():
    s = Svg(0, 0, 1024, 768, "Venue 5 edit obstacles: the buffet and the lantern posts, where "
            "the guests stand, the shrubs and the grill's patio.", crisp=True, out_w=256, out_h=192)
    block_rects(s, [(0, 244, 200, 68), (0, 320, 104, 380), (620, 244, 100, 64),
                    (680, 520, 344, 172), (980, 244, 44, 60), (964, 440, 60, 80)], "#000000")
    return s.text()


def bloks_walk():
    s = Svg(0, 0, 1024, 768, "Venue 5 walk obstacles: the hedge and the arbour, the lantern "
            "posts, the buffet, the guests, the grill and its cook, and the front border.",
            crisp=True, out_w=256, out_h=192)
    block_rects(s, [(0, 0, 1024, 248), (0, 248, 196, 56), (984, 248, 40, 48),
                    (24, 392, 72, 48), (28, 592, 72, 52), (628, 260, 64, 44),
                    (696, 620, 68, 40), (808, 532, 144, 112), (0, 704, 1024, 64),
                    (0, 648, 100, 56), (964, 480, 60, 68)], "#0000ff")
    return s.text()


FILES = {"daylight.svg": daylight, "floor1.svg": floor1, "ledge1.svg": ledge1,
         "bloks.svg": bloks, "bloks_walk.svg": bloks_walk}
