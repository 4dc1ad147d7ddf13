"""Small SVG helpers shared by the garden drawings: numbers, colours, smooth outlines."""
import math


def n(v):
    """A number as short SVG text (one decimal)."""
    text = f"{v:.1f}"
    if text.endswith(".0"):
        text = text[:-2]
    return "0" if text == "-0" else text


def hex_to_rgb(h):
    h = h.lstrip("#")
    return tuple(int(h[i:i + 2], 16) for i in (0, 2, 4))


def mix(a, b, t):
    """Colour a moved the fraction t towards colour b."""
    ra, ga, ba = hex_to_rgb(a)
    rb, gb, bb = hex_to_rgb(b)
    return "#%02x%02x%02x" % (round(ra + (rb - ra) * t), round(ga + (gb - ga) * t),
                              round(ba + (bb - ba) * t))


def rot(x, y, deg):
    """Point (x, y) turned by deg degrees (clockwise on screen) about the origin."""
    a = math.radians(deg)
    return x * math.cos(a) - y * math.sin(a), x * math.sin(a) + y * math.cos(a)


def smooth_closed(points, tension=1.0):
    """A closed path through the points, rounded with Catmull-Rom curves."""
    count = len(points)
    d = f"M{n(points[0][0])} {n(points[0][1])}"
    for i in range(count):
        p0 = points[(i - 1) % count]
        p1 = points[i]
        p2 = points[(i + 1) % count]
        p3 = points[(i + 2) % count]
        c1 = (p1[0] + (p2[0] - p0[0]) / 6 * tension, p1[1] + (p2[1] - p0[1]) / 6 * tension)
        c2 = (p2[0] - (p3[0] - p1[0]) / 6 * tension, p2[1] - (p3[1] - p1[1]) / 6 * tension)
        d += f" C{n(c1[0])} {n(c1[1])} {n(c2[0])} {n(c2[1])} {n(p2[0])} {n(p2[1])}"
    return d + " Z"


def smooth_open(points):
    """An open path through the points, rounded with Catmull-Rom curves."""
    d = f"M{n(points[0][0])} {n(points[0][1])}"
    for i in range(len(points) - 1):
        p0 = points[max(i - 1, 0)]
        p1 = points[i]
        p2 = points[i + 1]
        p3 = points[min(i + 2, len(points) - 1)]
        c1 = (p1[0] + (p2[0] - p0[0]) / 6, p1[1] + (p2[1] - p0[1]) / 6)
        c2 = (p2[0] - (p3[0] - p1[0]) / 6, p2[1] - (p3[1] - p1[1]) / 6)
        d += f" C{n(c1[0])} {n(c1[1])} {n(c2[0])} {n(c2[1])} {n(p2[0])} {n(p2[1])}"
    return d


def document(width, height, comment, body, defs=""):
    head = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">\n  <!-- {comment} -->\n')
    if defs:
        head += f"  <defs>{defs}</defs>\n"
    return head + "".join(f"  {part}\n" for part in body if part) + "</svg>\n"


def shadow(cx, cy, rx, ry):
    """The contact shadow under things that stand."""
    return (f'<ellipse cx="{n(cx)}" cy="{n(cy)}" rx="{n(rx)}" ry="{n(ry)}" fill="#4a2a14" '
            f'opacity="0.25"/>')


def sparkle(cx, cy, r, fill="#ffd140", out="#7a5512"):
    """A four-pointed twinkle: the sign that something is ready."""
    k = r * 0.28
    pts = [(cx, cy - r), (cx + k, cy - k), (cx + r, cy), (cx + k, cy + k), (cx, cy + r),
           (cx - k, cy + k), (cx - r, cy), (cx - k, cy - k)]
    d = "M" + " L".join(f"{n(x)} {n(y)}" for x, y in pts) + " Z"
    return (f'<path d="{d}" fill="{fill}" stroke="{out}" stroke-width="1.8" '
            f'stroke-linejoin="round"/><circle cx="{n(cx - k * 0.3)}" cy="{n(cy - k * 0.3)}" '
            f'r="{n(max(r * 0.14, 0.9))}" fill="#fffbe0"/>')
