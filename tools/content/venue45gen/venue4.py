"""Venue 4, the autumn orchard on a golden evening: peach sky, a low sun, orchard rows on the
hills and a red barn (daylight); the mown meadow and a cart track to the orchard gate (floor); the
split-rail fence with its gate, the big apple tree with a tyre swing, hay bales, a scarecrow,
pumpkins, apple crates and the apple-bobbing tub (games); and the obstacle pictures.

The starting pots of the venue's first level stand at (400, 494) and (600, 494), 170 x 110: the
track bends left of them."""
import math
import random

from common import (Svg, apple, block_rects, crown, f, leaf, pumpkin, scallop, shaded, shadow,
                    tuft)

MEADOW = ("#c9c46a", "#aaa54c", "#e4df98", "#5a5420")
PUMPKIN = ("#f29c38", "#d27c1f", "#ffd08f", "#7a3f0c")
APPLE = ("#d9473b", "#b32f26", "#f79a8f", "#6b1712")
WOOD = ("#c68a4c", "#a56b33", "#e8b47a", "#5c3714")
HAY = ("#f2d47a", "#d9b65a", "#fbe9b0", "#7a5512")
BARK = ("#8a5a2b", "#6e4420", "#b07a44", "#4a2e14")
OLIVE = ("#a3ab4e", "#858d3a", "#c9cf7c", "#4a5220")
GOLDEN = ("#e8b23a", "#c99326", "#ffd977", "#7a5512")
RUST = ("#e07a3a", "#bf5c26", "#f7ae7a", "#7a3f0c")

# The cart track's two edges, quadratic curves from the gate (top) to the front edge.
TRACK_L = ((486, 246), (232, 520), (150, 768))
TRACK_R = ((546, 246), (336, 540), (318, 768))


def quad(p, t):
    (x0, y0), (x1, y1), (x2, y2) = p
    u = 1 - t
    return (u * u * x0 + 2 * u * t * x1 + t * t * x2, u * u * y0 + 2 * u * t * y1 + t * t * y2)


def track_x(edge, y):
    lo, hi = 0.0, 1.0
    for _ in range(40):
        mid = (lo + hi) / 2
        if quad(edge, mid)[1] < y:
            lo = mid
        else:
            hi = mid
    return quad(edge, lo)[0]


def track_path():
    (a, b, c), (d, e, g) = TRACK_L, TRACK_R
    return ("M%d %d Q%d %d %d %d L%d %d Q%d %d %d %d Z"
            % (a + b + c + g + e + d))


def daylight():
    s = Svg(0, 0, 1024, 250, "Venue 4 sky and far scenery: a golden evening over the orchard "
            "hills, the sun going down behind them, a windmill and the red barn.")
    # Sky bands (the night sky recolours these rectangles).
    s.add('<rect x="0" y="0" width="1024" height="250" fill="#fbe1c2"/>')
    s.add('<rect x="0" y="0" width="1024" height="70" fill="#f8d3ae"/>')
    s.add('<rect x="0" y="120" width="1024" height="130" fill="#fdecd6"/>')
    # The low sun with its glow, sinking behind the far hills.
    s.add('<circle cx="372" cy="150" r="104" fill="#fff3c4" fill-opacity="0.45"/>')
    s.add('<circle cx="372" cy="150" r="70" fill="#ffe2a8" fill-opacity="0.7"/>')
    s.add('<circle cx="372" cy="150" r="48" fill="#ffe27a" stroke="#e8b23a" stroke-width="3"/>')
    s.add('<circle cx="356" cy="134" r="10" fill="#fff8dc"/>')
    # Long evening clouds: cream tops, a rosy underside.
    for x, y, w in ((530, 46, 170), (70, 70, 130), (800, 28, 120), (690, 96, 96)):
        top = ("M%d %d Q%d %d %d %d Q%d %d %d %d Q%d %d %d %d Q%d %d %d %d Z"
               % (x, y + 12, x + 4, y - 4, x + w * 0.28, y, x + w * 0.4, y - 16, x + w * 0.62,
                  y - 4, x + w * 0.8, y - 10, x + w, y + 8, x + w * 0.5, y + 18, x, y + 12))
        s.add('<path d="%s" fill="#fff6ea"/>' % top)
        clip = s.clip('<path d="%s"/>' % top)
        s.add('<g clip-path="%s"><rect x="%d" y="%d" width="%d" height="20" fill="#f7c3a0"/>'
              '</g>' % (clip, x - 10, y + 6, w + 20))
        s.add('<path d="%s" fill="none" stroke="#e3a07a" stroke-width="3" '
              'stroke-linejoin="round"/>' % top)
    # A skein of geese heading south.
    for i, (x, y) in enumerate(((600, 130), (618, 122), (636, 114), (618, 140), (636, 148))):
        s.add('<path d="M%d %d q5 -6 9 0 q4 -6 9 0" fill="none" stroke="#7a3f0c" '
              'stroke-width="2.2" stroke-linecap="round"/>' % (x, y))
    # Far hills, then the nearer orchard slope.
    s.add('<path d="M0 150 Q110 112 250 140 Q420 104 560 136 Q720 98 860 132 Q950 116 1024 128 '
          'L1024 250 L0 250 Z" fill="#e4df98" stroke="#aaa54c" stroke-width="2.4"/>')
    # A windmill on the far hill.
    s.add('<g transform="translate(286 4)">')
    s.add('<g stroke="#5c3714" stroke-width="2.6" stroke-linejoin="round">'
          '<path d="M132 140 L138 96 L156 96 L162 140 Z" fill="#f6efd9"/>'
          '<path d="M134 98 L147 84 L160 98 Z" fill="#d9473b"/></g>')
    s.add('<g stroke="#5c3714" stroke-width="2.2" stroke-linecap="round" fill="#fff6ea">'
          '<path d="M147 92 L147 58 L155 60 L153 90 Z"/><path d="M147 92 L181 92 L179 100 L150 98 Z"/>'
          '<path d="M147 92 L147 126 L139 124 L141 94 Z"/><path d="M147 92 L113 92 L115 84 L144 86 Z"/>'
          '</g><circle cx="147" cy="92" r="3.5" fill="#5c3714"/></g>')
    s.add('<path d="M0 178 Q160 146 320 172 Q500 146 680 170 Q860 148 1024 166 L1024 250 L0 250 Z" '
          'fill="#d6d07e" stroke="#aaa54c" stroke-width="2.4"/>')
    # Orchard rows along the slope: small round trees in autumn colours, with fruit.
    rnd = random.Random(4)
    row = [(28, 170), (84, 166), (200, 168), (262, 172), (486, 160), (548, 158), (610, 162),
           (880, 154), (940, 158), (996, 160)]
    for i, (x, y) in enumerate(row):
        pal = (OLIVE, GOLDEN, RUST, OLIVE)[i % 4]
        s.add('<rect x="%d" y="%d" width="7" height="18" fill="#8a5a2b" stroke="#4a2e14" '
              'stroke-width="2.4"/>' % (x - 3, y - 4))
        r = rnd.uniform(16, 21)
        crown(s, x, y - 4 - r * 0.8, r, r * 0.85, pal, 40 + i, APPLE if pal is OLIVE else None,
              2.8, 7, 4)
    # The red barn and its silo on the right.
    s.add('<g stroke="#6b1712" stroke-width="3" stroke-linejoin="round">'
          '<rect x="826" y="96" width="44" height="96" rx="4" fill="#e4dccb" stroke="#5a5420"/>'
          '<path d="M826 98 Q848 72 870 98 Z" fill="#b7bcc4" stroke="#3d4350"/>'
          '<path d="M680 130 L740 84 L800 130 L800 196 L680 196 Z" fill="#d9473b"/>'
          '<path d="M672 134 L740 78 L808 134" fill="none" stroke-width="5" stroke="#6b1712"/>'
          '<rect x="716" y="140" width="48" height="56" fill="#b32f26"/>'
          '<path d="M716 140 L764 196 M764 140 L716 196" stroke="#fbe9d0" stroke-width="3"/>'
          '<rect x="728" y="100" width="24" height="20" fill="#fbe1c2"/></g>')
    s.add('<path d="M780 124 L796 136 L796 194 L780 194 Z" fill="#b32f26"/>')
    s.add('<path d="M686 134 L690 192" stroke="#f79a8f" stroke-width="3" stroke-linecap="round"/>')
    s.add('<path d="M832 104 L832 186" stroke="#ffffff" stroke-width="3" stroke-linecap="round"/>')
    for y in (118, 140, 162):
        s.add('<path d="M828 %d L868 %d" stroke="#c8bfa8" stroke-width="2"/>' % (y, y))
    # The near meadow's top edge, behind the fence.
    s.add('<path d="M0 196 Q250 180 512 190 Q770 180 1024 192 L1024 250 L0 250 Z" '
          'fill="#c9c46a"/>')
    return s.text()


def floor():
    s = Svg(0, 200, 1024, 568, "Venue 4 meadow: mown stripes, the cart track to the orchard "
            "gate, fallen leaves, windfall apples and tufts.")
    s.add('<rect x="0" y="200" width="1024" height="568" fill="#c9c46a"/>')
    s.add('<g fill="#d2cd78">')
    for y, h in ((272, 62), (404, 78), (556, 86), (716, 52)):
        s.add('<rect x="0" y="%d" width="1024" height="%d"/>' % (y, h))
    s.add('</g>')
    # Shade along the fence at the back.
    s.add('<rect x="0" y="200" width="1024" height="56" fill="#aaa54c"/>')
    s.add('<rect x="0" y="254" width="1024" height="10" fill="#b8b35a"/>')
    # The cart track: packed earth, two wheel ruts, a few pebbles.
    path = track_path()
    s.add('<path d="%s" fill="#e0c48e" stroke="#9a7444" stroke-width="3" '
          'stroke-linejoin="round"/>' % path)
    clip = s.clip('<path d="%s"/>' % path)
    for off, colour in ((14, "#cfae74"), (-22, "#cfae74")):
        pts = []
        for i in range(21):
            y = 250 + i * (768 - 250) / 20
            cx = (track_x(TRACK_L, y) + track_x(TRACK_R, y)) / 2
            w = track_x(TRACK_R, y) - track_x(TRACK_L, y)
            pts.append((cx + off * w / 140, y))
        d = "M" + " L".join("%s %s" % (f(x), f(y)) for x, y in pts)
        s.add('<g clip-path="%s"><path d="%s" fill="none" stroke="%s" stroke-width="9" '
              'stroke-linecap="round"/></g>' % (clip, d, colour))
    s.add('<path d="M480 262 Q300 470 232 740" fill="none" stroke="#f2dcae" stroke-width="4" '
          'stroke-linecap="round" clip-path="%s"/>' % clip)
    rnd = random.Random(44)
    for _ in range(16):
        y = rnd.uniform(270, 760)
        x = rnd.uniform(track_x(TRACK_L, y) + 8, track_x(TRACK_R, y) - 8)
        s.add('<ellipse cx="%s" cy="%s" rx="%s" ry="%s" fill="#c4a16a"/>'
              % (f(x), f(y), f(rnd.uniform(3, 5)), f(rnd.uniform(2, 3))))
    # Tufts, more towards the edges.
    for x, y in ((150, 330), (640, 300), (760, 420), (880, 520), (700, 640), (560, 720),
                 (110, 560), (420, 410), (860, 700), (620, 470), (470, 640), (930, 360)):
        tuft(s, x, y, "#8d8a3a")
    # Fallen leaves blown about, and windfall apples near the trees.
    rnd = random.Random(7)
    cols = [("#f29c38", "#7a3f0c"), ("#d9473b", "#6b1712"), ("#e8b23a", "#7a5512"),
            ("#c9792e", "#5c3714")]
    for _ in range(46):
        x, y = rnd.uniform(10, 1014), rnd.uniform(270, 760)
        # Keep the middle of the play area calm.
        if 380 < x < 820 and 330 < y < 680 and rnd.random() < 0.75:
            continue
        fill, vein = rnd.choice(cols)
        leaf(s, x, y, rnd.uniform(9, 12), rnd.uniform(0, 180), fill, vein)
    for x, y in ((212, 318), (240, 330), (960, 610), (128, 660)):
        apple(s, x, y, 7, APPLE)
    # Mushrooms by the fence posts.
    for x, y in ((640, 276), (660, 282), (90, 290)):
        s.add('<path d="M%d %d l0 -8" stroke="#f6efd9" stroke-width="4"/>'
              '<path d="M%d %d q8 -12 16 0 z" fill="#d9473b" stroke="#6b1712" stroke-width="2"/>'
              '<circle cx="%d" cy="%d" r="1.6" fill="#fff6ea"/>'
              % (x, y, x - 8, y - 7, x - 2, y - 11))
    return s.text()


def fence(s):
    """The split-rail fence along the back with the orchard gate in the middle."""
    posts = [4, 92, 184, 276, 368, 452, 572, 656, 748, 840, 932, 1020]
    shadow(s, 512, 254, 520, 8, 0.18)
    for y in (200, 226):
        for x0, x1 in ((-10, 458), (566, 1034)):
            s.add('<rect x="%d" y="%d" width="%d" height="11" rx="4" fill="%s" stroke="%s" '
                  'stroke-width="3"/>' % (x0, y, x1 - x0, WOOD[0], WOOD[3]))
            s.add('<path d="M%d %d L%d %d" stroke="%s" stroke-width="2.4" '
                  'stroke-linecap="round"/>' % (x0 + 8, y + 3, x1 - 8, y + 3, WOOD[2]))
    for x in posts:
        s.add('<rect x="%d" y="188" width="14" height="66" rx="3" fill="%s" stroke="%s" '
              'stroke-width="3"/><path d="M%d 192 L%d 250" stroke="%s" stroke-width="3"/>'
              % (x - 7, WOOD[1], WOOD[3], x + 3, x + 3, "#8a5a2b"))
    # The gate: two tall posts and an arch with a hanging apple sign; the gate stands open.
    s.add('<g stroke="%s" stroke-width="3" stroke-linejoin="round">'
          '<rect x="448" y="150" width="18" height="106" rx="3" fill="%s"/>'
          '<rect x="566" y="150" width="18" height="106" rx="3" fill="%s"/>'
          '<path d="M438 160 Q516 118 594 160 L594 172 Q516 132 438 172 Z" fill="%s"/></g>'
          % (WOOD[3], WOOD[1], WOOD[1], WOOD[0]))
    s.add('<path d="M446 158 Q516 124 586 158" fill="none" stroke="%s" stroke-width="2.4" '
          'stroke-linecap="round"/>' % WOOD[2])
    s.add('<path d="M516 140 L516 150" stroke="#5c3714" stroke-width="2"/>')
    apple(s, 516, 158, 9, APPLE)
    s.add('<path d="M516 149 q2 -5 7 -6" stroke="#3f6b22" stroke-width="2.4" fill="none"/>')
    # The open gate leaf, swung back against the fence on the right.
    s.add('<g stroke="%s" stroke-width="3" stroke-linejoin="round" fill="%s">'
          '<path d="M584 196 L626 186 L626 246 L584 252 Z" fill="none"/>'
          '<path d="M584 206 L626 198 L626 206 L584 214 Z"/><path d="M584 234 L626 228 L626 236 '
          'L584 242 Z"/><path d="M586 250 L624 190 L626 198 L590 252 Z"/></g>'
          % (WOOD[3], WOOD[2]))
    # Long grass at the foot of the posts.
    for x in posts[1:-1]:
        tuft(s, x - 8, 256, "#8d8a3a", 16)


def big_tree(s):
    """The old apple tree at the back left, a tyre swing on its branch, a ladder and a basket."""
    shadow(s, 170, 300, 120, 14, 0.22)
    # Trunk and the branch that carries the swing.
    trunk = ("M134 300 Q146 250 140 200 Q136 170 118 150 L150 146 Q160 176 170 150 L196 150 "
             "Q178 196 176 240 Q178 280 196 300 Z")
    shaded(s, trunk, BARK[0], BARK[1], BARK[2], BARK[3], 12, 0, 0, 0, 0)
    s.add('<path d="M148 290 Q152 240 150 206" stroke="%s" stroke-width="3" fill="none" '
          'stroke-linecap="round"/>' % BARK[2])
    s.add('<path d="M170 170 Q230 150 290 162 L292 172 Q232 162 176 184 Z" fill="%s" stroke="%s" '
          'stroke-width="3" stroke-linejoin="round"/>' % (BARK[0], BARK[3]))
    # Crown: three overlapping rounds of autumn green and gold.
    crown(s, 86, 96, 96, 70, OLIVE, 3, APPLE, 7, 10, 7)
    crown(s, 238, 84, 88, 62, GOLDEN, 5, APPLE, 7, 10, 5)
    crown(s, 164, 52, 96, 56, OLIVE, 8, APPLE, 7, 10, 8)
    # Tyre swing.
    s.add('<path d="M262 168 L262 262 M282 168 L282 262" stroke="#8a6a3a" stroke-width="3"/>')
    s.add('<ellipse cx="272" cy="304" rx="40" ry="5" fill="#4a2a14" fill-opacity="0.2"/>')
    s.add('<ellipse cx="272" cy="270" rx="28" ry="16" fill="#4f4a45" stroke="#23201d" '
          'stroke-width="3"/><ellipse cx="272" cy="268" rx="14" ry="7" fill="#c9c46a" '
          'stroke="#23201d" stroke-width="3"/>')
    s.add('<path d="M252 262 Q258 256 266 255" stroke="#7d7670" stroke-width="3" fill="none" '
          'stroke-linecap="round"/>')
    # A ladder leaning on the trunk.
    s.add('<g stroke="%s" stroke-width="3" stroke-linecap="round">'
          '<path d="M84 302 L130 170 M106 304 L148 176" fill="none"/>' % WOOD[3])
    for t in (0.15, 0.35, 0.55, 0.75):
        x0, y0 = 84 + (130 - 84) * t, 302 + (170 - 302) * t
        x1, y1 = 106 + (148 - 106) * t, 304 + (176 - 304) * t
        s.add('<path d="M%s %s L%s %s"/>' % (f(x0), f(y0), f(x1), f(y1)))
    s.add('</g>')
    s.add('<path d="M85 298 L129 172" stroke="%s" stroke-width="2" fill="none"/>' % WOOD[2])
    # A basket of picked apples at the foot.
    basket(s, 200, 306, 28)


def basket(s, x, y, r):
    shadow(s, x, y, r * 1.2, 5)
    for i, (dx, dy) in enumerate(((-14, -24), (0, -28), (14, -24), (-6, -32), (8, -33))):
        apple(s, x + dx * r / 28, y + dy * r / 28, 8 * r / 28, APPLE)
    body = "M%d %d L%d %d Q%d %d %d %d L%d %d Z" % (x - r, y - 24 * r / 28, x + r,
                                                    y - 24 * r / 28, x + r * 0.8, y, x,
                                                    y, x - r * 0.8, y)
    s.add('<path d="%s" fill="%s" stroke="%s" stroke-width="3" stroke-linejoin="round"/>'
          % (body, HAY[1], "#7a5512"))
    for k in (-0.5, 0, 0.5):
        s.add('<path d="M%s %s L%s %s" stroke="#a98a3a" stroke-width="2"/>'
              % (f(x + k * r), f(y - 22 * r / 28), f(x + k * r * 0.8), f(y - 2)))
    s.add('<path d="M%s %s L%s %s" stroke="#fbe9b0" stroke-width="2.4" stroke-linecap="round"/>'
          % (f(x - r + 4), f(y - 20 * r / 28), f(x + r - 6), f(y - 20 * r / 28)))


def hay_bale(s, x, y, w, h):
    """A square bale standing on (x, y) (front bottom left)."""
    shadow(s, x + w / 2, y, w * 0.6, 6)
    s.add('<rect x="%s" y="%s" width="%s" height="%s" rx="7" fill="%s" stroke="%s" '
          'stroke-width="3"/>' % (f(x), f(y - h), f(w), f(h), HAY[0], HAY[3]))
    s.add('<rect x="%s" y="%s" width="%s" height="%s" rx="5" fill="%s"/>'
          % (f(x + w * 0.72), f(y - h + 3), f(w * 0.26), f(h - 6), HAY[1]))
    s.add('<path d="M%s %s L%s %s" stroke="%s" stroke-width="2.6" stroke-linecap="round"/>'
          % (f(x + 8), f(y - h + 7), f(x + w * 0.6), f(y - h + 7), HAY[2]))
    for k in (0.3, 0.62):
        s.add('<path d="M%s %s L%s %s" stroke="#b7572a" stroke-width="2.4"/>'
              % (f(x + w * k), f(y - h + 1), f(x + w * k), f(y - 1)))
    for k in (0.42, 0.72):
        s.add('<path d="M%s %s L%s %s" stroke="#c9a33a" stroke-width="1.6"/>'
              % (f(x + 10), f(y - h * k), f(x + w - 10), f(y - h * k)))


def scarecrow(s, x, y):
    shadow(s, x, y, 26, 5)
    s.add('<path d="M%d %d L%d %d M%d %d L%d %d" stroke="%s" stroke-width="6" '
          'stroke-linecap="round"/>' % (x, y, x, y - 120, x - 46, y - 92, x + 46, y - 92,
                                        BARK[0]))
    # Checked shirt, patched trousers, straw at the cuffs.
    s.add('<g stroke="#4a2a78" stroke-width="3" stroke-linejoin="round">'
          '<path d="M%d %d L%d %d L%d %d L%d %d L%d %d L%d %d Z" fill="#d9473b" stroke="#6b1712"/>'
          '<path d="M%d %d L%d %d L%d %d L%d %d L%d %d Z" fill="#5a7fb0" stroke="#1d4770"/>'
          '</g>' % (x - 44, y - 98, x + 44, y - 98, x + 40, y - 84, x + 18, y - 84, x + 16,
                    y - 52, x - 16, y - 52,
                    x - 16, y - 54, x + 16, y - 54, x + 14, y - 20, x + 2, y - 20, x - 14, y - 20))
    s.add('<path d="M%d %d L%d %d M%d %d L%d %d" stroke="#b32f26" stroke-width="2"/>'
          % (x - 30, y - 96, x - 30, y - 86, x + 30, y - 96, x + 30, y - 86))
    s.add('<rect x="%d" y="%d" width="10" height="10" fill="#e8b23a" stroke="#7a5512" '
          'stroke-width="2"/>' % (x + 2, y - 44))
    for sx in (-1, 1):
        s.add('<path d="M%d %d l%d -4 M%d %d l%d 4" stroke="#d9b65a" stroke-width="3" '
              'stroke-linecap="round"/>' % (x + sx * 44, y - 92, sx * 8, x + sx * 44, y - 90,
                                            sx * 8))
    # Sack head with a stitched smile and a straw hat.
    s.add('<circle cx="%d" cy="%d" r="17" fill="#efd9a8" stroke="#7a5512" stroke-width="3"/>'
          % (x, y - 116))
    s.add('<circle cx="%d" cy="%d" r="2.2" fill="#3a2412"/><circle cx="%d" cy="%d" r="2.2" '
          'fill="#3a2412"/>' % (x - 6, y - 118, x + 6, y - 118))
    s.add('<path d="M%d %d q6 6 12 0" stroke="#7a3f0c" stroke-width="2" fill="none" '
          'stroke-dasharray="3 2"/>' % (x - 6, y - 110))
    s.add('<path d="M%d %d L%d %d Q%d %d %d %d L%d %d Z" fill="%s" stroke="%s" stroke-width="3" '
          'stroke-linejoin="round"/>' % (x - 30, y - 128, x + 30, y - 128, x + 16, y - 152, x,
                                         y - 150, x - 16, y - 128, HAY[0], HAY[3]))
    s.add('<path d="M%d %d L%d %d" stroke="#d9473b" stroke-width="4"/>'
          % (x - 14, y - 132, x + 14, y - 132))
    s.add('<path d="M%d %d l-3 10 M%d %d l3 10" stroke="#d9b65a" stroke-width="3" '
          'stroke-linecap="round"/>' % (x - 10, y - 20, x + 10, y - 20))


def crate(s, x, y, w, h, apples=True):
    """An apple crate standing on (x, y), front bottom left corner."""
    if apples:
        rnd = random.Random(int(x * 7 + y))
        n = int(w / 16)
        for i in range(n):
            apple(s, x + 10 + i * (w - 20) / max(1, n - 1), y - h - rnd.uniform(2, 6), 9, APPLE)
    s.add('<rect x="%s" y="%s" width="%s" height="%s" rx="3" fill="%s" stroke="%s" '
          'stroke-width="3"/>' % (f(x), f(y - h), f(w), f(h), WOOD[0], WOOD[3]))
    s.add('<rect x="%s" y="%s" width="%s" height="%s" fill="%s"/>'
          % (f(x + w - 14), f(y - h + 2), 12, f(h - 4), WOOD[1]))
    s.add('<path d="M%s %s L%s %s" stroke="%s" stroke-width="2.2"/>'
          % (f(x + 2), f(y - h / 2), f(x + w - 2), f(y - h / 2), WOOD[3]))
    s.add('<path d="M%s %s L%s %s" stroke="%s" stroke-width="2.4" stroke-linecap="round"/>'
          % (f(x + 6), f(y - h + 5), f(x + w - 20), f(y - h + 5), WOOD[2]))
    s.add('<rect x="%s" y="%s" width="%s" height="6" rx="3" fill="%s"/>'
          % (f(x + w / 2 - 12), f(y - h * 0.78), 24, WOOD[3]))


def bobbing_tub(s, x, y):
    """A half barrel of water with apples floating for the bobbing game."""
    shadow(s, x, y, 54, 8)
    body = "M%d %d L%d %d L%d %d Q%d %d %d %d Z" % (x - 46, y - 52, x + 46, y - 52, x + 40, y,
                                                    x, y + 6, x - 40, y)
    shaded(s, body, WOOD[0], WOOD[1], WOOD[2], WOOD[3], 14, 0, x - 30, y - 30, 0)
    for k in (-0.4, 0.05, 0.45):
        s.add('<path d="M%s %d L%s %d" stroke="%s" stroke-width="2"/>'
              % (f(x + k * 88), y - 50, f(x + k * 78), y, WOOD[1]))
    for yy in (y - 40, y - 12):
        s.add('<path d="M%d %d Q%d %d %d %d" stroke="#3d4350" stroke-width="4" fill="none"/>'
              % (x - 45, yy, x, yy + 6, x + 44, yy))
    s.add('<ellipse cx="%d" cy="%d" rx="46" ry="12" fill="%s" stroke="%s" stroke-width="3"/>'
          % (x, y - 52, WOOD[1], WOOD[3]))
    s.add('<ellipse cx="%d" cy="%d" rx="39" ry="8" fill="#7cc0e0"/>' % (x, y - 52))
    s.add('<path d="M%d %d q10 -4 20 0" stroke="#d9f0fa" stroke-width="2.4" fill="none" '
          'stroke-linecap="round"/>' % (x - 28, y - 54))
    for dx, dy in ((-16, -52), (6, -50), (22, -54)):
        apple(s, x + dx, y + dy, 7, APPLE)


def wheelbarrow(s, x, y):
    """A wooden wheelbarrow heaped with pumpkins, handles towards the left edge."""
    shadow(s, x + 10, y, 70, 8)
    s.add('<path d="M%d %d L%d %d M%d %d L%d %d" stroke="%s" stroke-width="5" '
          'stroke-linecap="round"/>' % (x - 64, y - 40, x - 10, y - 24, x - 30, y - 28, x - 34,
                                        y - 2, WOOD[3]))
    pumpkin(s, x - 6, y - 46, 22, PUMPKIN)
    pumpkin(s, x + 30, y - 44, 20, PUMPKIN)
    pumpkin(s, x + 12, y - 64, 16, (GOLDEN[0], GOLDEN[1], GOLDEN[2], GOLDEN[3]))
    tray = "M%d %d L%d %d L%d %d L%d %d Z" % (x - 30, y - 50, x + 60, y - 50, x + 44, y - 16,
                                               x - 18, y - 16)
    shaded(s, tray, "#d9473b", "#b32f26", "#f79a8f", "#6b1712", 12, 0, 0, 0, 0)
    s.add('<path d="M%d %d L%d %d" stroke="#f79a8f" stroke-width="3" stroke-linecap="round"/>'
          % (x - 22, y - 44, x + 50, y - 44))
    s.add('<circle cx="%d" cy="%d" r="14" fill="#4f4a45" stroke="#23201d" stroke-width="3"/>'
          '<circle cx="%d" cy="%d" r="4" fill="#b7bcc4" stroke="#23201d" stroke-width="2"/>'
          % (x + 44, y - 12, x + 44, y - 12))


def side_tree(s, x, y, pal, seed, right):
    """A young apple tree at the edge of the play area, its crown over the border."""
    shadow(s, x, y, 50, 9, 0.22)
    s.add('<path d="M%d %d Q%d %d %d %d L%d %d Q%d %d %d %d Z" fill="%s" stroke="%s" '
          'stroke-width="3" stroke-linejoin="round"/>'
          % (x - 9, y, x - 6, y - 50, x - 8, y - 96, x + 8, y - 96, x + 6, y - 50, x + 9, y,
             BARK[0], BARK[3]))
    crown(s, x + (8 if right else -8), y - 140, 84, 70, pal, seed, APPLE, 7, 10, 9)


def games():
    s = Svg(0, 0, 1024, 768, "Venue 4 orchard things around the meadow: the fence and the "
            "orchard gate, the old apple tree with a tyre swing, hay bales with a scarecrow, "
            "pumpkins, crates of apples, the apple-bobbing tub and a wheelbarrow.")
    fence(s)
    # Back right: hay bales, the scarecrow and pumpkins before the barn.
    scarecrow(s, 884, 262)
    hay_bale(s, 720, 300, 96, 50)
    hay_bale(s, 812, 304, 104, 54)
    hay_bale(s, 758, 252, 92, 46)
    pumpkin(s, 936, 300, 26, PUMPKIN)
    pumpkin(s, 700, 306, 18, PUMPKIN)
    pumpkin(s, 974, 292, 16, GOLDEN)
    big_tree(s)
    # Left edge: a young tree, a pumpkin row and the wheelbarrow at the front.
    side_tree(s, 44, 520, RUST, 11, False)
    for x, y, r in ((30, 600, 20), (78, 628, 16), (24, 652, 14)):
        pumpkin(s, x, y, r, PUMPKIN)
    wheelbarrow(s, 84, 742)
    # Right edge: the bobbing tub, a tree, and crates at the front.
    side_tree(s, 990, 470, OLIVE, 13, True)
    bobbing_tub(s, 958, 560)
    crate(s, 878, 760, 80, 44)
    crate(s, 946, 762, 76, 42)
    crate(s, 916, 718, 76, 40)
    basket(s, 842, 762, 22)
    return s.text()


def bloks():
    s = Svg(0, 0, 1024, 768, "Venue 4 edit obstacles: the cart track through the meadow.",
            crisp=True, out_w=256, out_h=192)
    rects = []
    for y in range(244, 768, 24):
        lo = min(track_x(TRACK_L, y), track_x(TRACK_L, y + 24))
        hi = max(track_x(TRACK_R, y), track_x(TRACK_R, y + 24))
        x0 = int(lo) // 4 * 4
        x1 = (int(hi) + 3) // 4 * 4
        rects.append((x0, y, x1 - x0, min(24, 768 - y)))
    block_rects(s, rects, "#000000")
    return s.text()


def bloks_walk():
    s = Svg(0, 0, 1024, 768, "Venue 4 walk obstacles: the fence and the sky, the old tree, "
            "the hay bales, the edge trees, pumpkins, the tub, the crates and the wheelbarrow.",
            crisp=True, out_w=256, out_h=192)
    block_rects(s, [(0, 0, 1024, 248), (60, 248, 248, 64), (688, 248, 336, 64),
                    (0, 312, 96, 364), (928, 312, 96, 276), (0, 676, 164, 92),
                    (836, 588, 188, 180)], "#0000ff")
    return s.text()


FILES = {"daylight.svg": daylight, "floor.svg": floor, "games.svg": games, "bloks.svg": bloks,
         "bloks_walk.svg": bloks_walk}
