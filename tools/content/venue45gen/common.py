"""Shapes shared by the venue 4 and venue 5 scenery: flat shapes with one shadow and one
highlight, the 3 px outline drawn last (content/README.md, "Rules for every drawing")."""
import math
import random


class Svg:
    """An SVG drawing in screen coordinates: the viewBox is the layer's box on the screen."""

    def __init__(self, x, y, w, h, comment, crisp=False, out_w=None, out_h=None):
        self.box = (x, y, w, h)
        self.parts = []
        self.defs = []
        self.clip_count = 0
        self.comment = comment
        self.crisp = crisp
        self.out = (out_w or w, out_h or h)

    def add(self, text):
        self.parts.append(text)

    def comment_line(self, text):
        self.parts.append("<!-- %s -->" % text)

    def clip(self, shape):
        """A clip path from one shape element; returns its url."""
        self.clip_count += 1
        name = "c%d" % self.clip_count
        self.defs.append('<clipPath id="%s">%s</clipPath>' % (name, shape))
        return "url(#%s)" % name

    def text(self):
        x, y, w, h = self.box
        crisp = ' shape-rendering="crispEdges"' if self.crisp else ""
        head = ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="%g %g %g %g" width="%d" '
                'height="%d"%s>' % (x, y, w, h, self.out[0], self.out[1], crisp))
        lines = [head, "  <!-- %s -->" % self.comment]
        if self.defs:
            lines.append("  <defs>" + "".join(self.defs) + "</defs>")
        lines += ["  " + p for p in self.parts]
        lines.append("</svg>")
        return "\n".join(lines) + "\n"


def f(v):
    return ("%.1f" % v).rstrip("0").rstrip(".")


def scallop(cx, cy, rx, ry, n, bump=0.18, phase=0.0):
    """A leafy crown or a clipped hedge: an ellipse whose rim bulges out in n round bumps."""
    pts = []
    for i in range(n + 1):
        a = phase + 2 * math.pi * i / n
        pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    d = "M%s %s" % (f(pts[0][0]), f(pts[0][1]))
    for i in range(n):
        a = phase + 2 * math.pi * (i + 0.5) / n
        k = 1 + bump * 2
        qx, qy = cx + rx * k * math.cos(a), cy + ry * k * math.sin(a)
        d += " Q%s %s %s %s" % (f(qx), f(qy), f(pts[i + 1][0]), f(pts[i + 1][1]))
    return d + " Z"


def shadow(svg, cx, cy, rx, ry, opacity=0.25):
    svg.add('<ellipse cx="%s" cy="%s" rx="%s" ry="%s" fill="#4a2a14" fill-opacity="%s"/>'
            % (f(cx), f(cy), f(rx), f(ry), opacity))


def shaded(svg, path, base, dark, light, outline, sx, sy, lx, ly, lr, width=3):
    """A filled path with its shadow shape (the path moved to the lower right, clipped to the
    shape), a highlight dot on the upper left and the outline on top."""
    clip = svg.clip('<path d="%s"/>' % path)
    # The shadow crescent: the shape in its dark tone, the base tone over it moved up-left.
    svg.add('<g clip-path="%s"><path d="%s" fill="%s"/><path d="%s" fill="%s" '
            'transform="translate(%s %s)"/></g>' % (clip, path, dark, path, base, f(-sx), f(-sy)))
    if lr > 0:
        svg.add('<ellipse cx="%s" cy="%s" rx="%s" ry="%s" fill="%s"/>'
                % (f(lx), f(ly), f(lr), f(lr * 0.7), light))
    svg.add('<path d="%s" fill="none" stroke="%s" stroke-width="%s" stroke-linejoin="round"/>'
            % (path, outline, width))


def crown(svg, cx, cy, rx, ry, pal, seed, fruit=None, fruit_r=5, n=9, fruit_count=0):
    """A round tree crown in the palette (base, shadow, highlight, outline), with fruit."""
    base, dark, light, outline = pal
    path = scallop(cx, cy, rx, ry, n, 0.12, phase=seed * 0.7)
    shaded(svg, path, base, dark, light, outline, rx * 0.22, ry * 0.26,
           cx - rx * 0.42, cy - ry * 0.45, min(rx, ry) * 0.2)
    if fruit and fruit_count:
        rnd = random.Random(seed)
        for _ in range(fruit_count):
            a = rnd.uniform(0, 2 * math.pi)
            r = math.sqrt(rnd.uniform(0.05, 0.55))
            fx, fy = cx + rx * r * math.cos(a), cy + ry * r * math.sin(a)
            apple(svg, fx, fy, fruit_r, fruit)


def apple(svg, x, y, r, pal=("#d9473b", "#b32f26", "#f79a8f", "#6b1712")):
    base, dark, light, outline = pal
    sw = 2 if r < 7 else 2.6
    svg.add('<circle cx="%s" cy="%s" r="%s" fill="%s" stroke="%s" stroke-width="%s"/>'
            % (f(x), f(y), f(r), base, outline, sw))
    if r >= 6:
        svg.add('<path d="M%s %s A%s %s 0 0 1 %s %s" fill="none" stroke="%s" stroke-width="%s" '
                'stroke-linecap="round"/>' % (f(x + r * 0.7), f(y - r * 0.1), f(r * 0.7),
                                                f(r * 0.7), f(x - r * 0.1), f(y + r * 0.7),
                                                dark, f(r * 0.35)))
    svg.add('<circle cx="%s" cy="%s" r="%s" fill="%s"/>'
            % (f(x - r * 0.35), f(y - r * 0.35), f(max(1.0, r * 0.28)), light))


def pumpkin(svg, x, y, r, pal=("#f29c38", "#d27c1f", "#ffd08f", "#7a3f0c"), stem="#5e7a2a"):
    """A pumpkin standing on (x, y), r its half width."""
    base, dark, light, outline = pal
    h = r * 0.72
    cy = y - h
    shadow(svg, x, y, r * 1.05, r * 0.22)
    lobes = [(-0.55, 0.62), (0.55, 0.62), (0, 0.66)]
    for dx, w in lobes:
        fill = dark if dx > 0 else base
        svg.add('<ellipse cx="%s" cy="%s" rx="%s" ry="%s" fill="%s" stroke="%s" '
                'stroke-width="3"/>' % (f(x + dx * r), f(cy), f(r * w), f(h), fill, outline))
    svg.add('<ellipse cx="%s" cy="%s" rx="%s" ry="%s" fill="%s"/>'
            % (f(x - r * 0.52), f(cy - h * 0.35), f(r * 0.12), f(h * 0.3), light))
    svg.add('<path d="M%s %s q%s %s %s %s" fill="none" stroke="%s" stroke-width="%s" '
            'stroke-linecap="round"/>' % (f(x), f(cy - h + 2), f(r * 0.05), f(-r * 0.25),
                                          f(r * 0.22), f(-r * 0.38), stem, f(max(3, r * 0.16))))


def leaf(svg, x, y, size, angle, fill, vein):
    """A fallen leaf: a pointed oval with a midrib."""
    s = size
    svg.add('<g transform="translate(%s %s) rotate(%s)"><path d="M%s 0 Q0 %s %s 0 Q0 %s %s 0 Z" '
            'fill="%s" stroke="%s" stroke-width="1.6" stroke-linejoin="round"/>'
            '<path d="M%s 0 L%s 0" stroke="%s" stroke-width="1.2"/></g>'
            % (f(x), f(y), f(angle), f(-s), f(-s * 0.9), f(s), f(s * 0.9), f(-s), fill, vein,
               f(-s * 0.7), f(s * 0.7), vein))


def tuft(svg, x, y, colour, h=13):
    svg.add('<path d="M%s %s l-6 %s M%s %s l0 %s M%s %s l6 %s" fill="none" stroke="%s" '
            'stroke-width="2.6" stroke-linecap="round"/>'
            % (f(x - 6), f(y), f(-h * 0.8), f(x), f(y), f(-h), f(x + 6), f(y), f(-h * 0.8),
               colour))


def block_rects(svg, rects, colour):
    """Obstacle cells: rectangles on multiples of 4 screen pixels."""
    for x, y, w, h in rects:
        assert x % 4 == 0 and y % 4 == 0 and w % 4 == 0 and h % 4 == 0, (x, y, w, h)
        svg.add('<rect x="%d" y="%d" width="%d" height="%d" fill="%s"/>' % (x, y, w, h, colour))
