"""Fruits, flowers and produce icons of the fourteen plant kinds, drawn at a given place and size.

Every function returns SVG text. Sizes are in screen pixels at scale s = 1; the outline is 3 px
at full size and thins a little for small pieces so that one weight reads everywhere.
"""
import math

from svg import n, mix, rot, smooth_closed


def ow(s, full=3.0):
    """Outline width for a piece drawn at scale s."""
    return n(max(1.6, min(full, full * s)))


def circle(cx, cy, r, fill, out, s=1.0, extra=""):
    return (f'<circle cx="{n(cx)}" cy="{n(cy)}" r="{n(r)}" fill="{fill}" stroke="{out}" '
            f'stroke-width="{ow(s)}"{extra}/>')


def dot(cx, cy, r, fill, opacity=None):
    o = f' opacity="{opacity}"' if opacity is not None else ""
    return f'<circle cx="{n(cx)}" cy="{n(cy)}" r="{n(r)}" fill="{fill}"{o}/>'


def path(d, fill, out=None, s=1.0, extra=""):
    stroke = (f' stroke="{out}" stroke-width="{ow(s)}" stroke-linejoin="round" '
              f'stroke-linecap="round"') if out else ""
    return f'<path d="{d}" fill="{fill}"{stroke}{extra}/>'


def line(d, colour, width):
    return (f'<path d="{d}" fill="none" stroke="{colour}" stroke-width="{n(width)}" '
            f'stroke-linecap="round" stroke-linejoin="round"/>')


# ---- flowers ---------------------------------------------------------------------------------

def flower5(cx, cy, r, petal, petal_shade, out, centre="#ffc93c", centre_out="#9a5a12",
            turn=0.0, count=5):
    """A round-petalled blossom seen from the front; the lower petals in the shade tone."""
    parts = []
    s = r / 10.0
    for i in range(count):
        a = turn + 360.0 * i / count
        px, py = rot(0, -r * 0.55, a)
        shade = 90 < (a % 360) < 270
        parts.append(f'<ellipse cx="{n(cx + px)}" cy="{n(cy + py)}" rx="{n(r * 0.42)}" '
                     f'ry="{n(r * 0.55)}" transform="rotate({n(a)} {n(cx + px)} {n(cy + py)})" '
                     f'fill="{petal_shade if shade else petal}" stroke="{out}" '
                     f'stroke-width="{ow(s, 2.4)}"/>')
    parts.append(circle(cx, cy, r * 0.3, centre, centre_out, s * 0.8))
    parts.append(dot(cx - r * 0.1, cy - r * 0.1, max(r * 0.1, 0.8), "#fff1b8"))
    return "".join(parts)


def bud(cx, cy, r, colour, out, sepal="#5aae3a", sepal_out="#2b5e1d", angle=0.0):
    """A closed bud with two sepals, pointing up (turned by angle)."""
    s = r / 6.0
    body = (f"M{n(cx)} {n(cy + r * 0.6)} C{n(cx - r)} {n(cy)} {n(cx - r * 0.5)} {n(cy - r * 1.1)} "
            f"{n(cx)} {n(cy - r * 1.4)} C{n(cx + r * 0.5)} {n(cy - r * 1.1)} {n(cx + r)} {n(cy)} "
            f"{n(cx)} {n(cy + r * 0.6)} Z")
    sep = (f"M{n(cx - r * 0.9)} {n(cy - r * 0.2)} Q{n(cx)} {n(cy + r * 0.2)} {n(cx + r * 0.9)} "
           f"{n(cy - r * 0.2)} L{n(cx)} {n(cy + r * 0.9)} Z")
    return (f'<g transform="rotate({n(angle)} {n(cx)} {n(cy)})">'
            + path(body, colour, out, s) + path(sep, sepal, sepal_out, s) + "</g>")


def rose_bloom(cx, cy, r, pal):
    """An open rose: a ring of scalloped outer petals around a spiral heart."""
    base, shade, light, out = pal
    s = r / 11.0
    pts = []
    for i in range(10):
        a = math.radians(36 * i)
        rr = r * (1.0 if i % 2 == 0 else 0.82)
        pts.append((cx + rr * math.cos(a), cy + rr * 0.9 * math.sin(a)))
    parts = [path(smooth_closed(pts), base, out, s)]
    parts.append(path(f"M{n(cx - r * 0.2)} {n(cy + r * 0.85)} Q{n(cx + r * 0.9)} {n(cy + r * 0.7)} "
                      f"{n(cx + r * 0.95)} {n(cy - r * 0.1)} Q{n(cx + r * 0.5)} {n(cy + r * 0.55)} "
                      f"{n(cx - r * 0.2)} {n(cy + r * 0.85)} Z", shade))
    parts.append(circle(cx, cy - r * 0.05, r * 0.55, shade, out, s * 0.8))
    parts.append(line(f"M{n(cx - r * 0.35)} {n(cy + r * 0.05)} Q{n(cx - r * 0.2)} {n(cy - r * 0.45)} "
                      f"{n(cx + r * 0.2)} {n(cy - r * 0.3)} Q{n(cx + r * 0.35)} {n(cy)} "
                      f"{n(cx + r * 0.05)} {n(cy + r * 0.15)}", out, max(1.4, 2.2 * s)))
    parts.append(line(f"M{n(cx - r * 0.75)} {n(cy - r * 0.3)} Q{n(cx - r * 0.55)} "
                      f"{n(cy - r * 0.75)} {n(cx - r * 0.1)} {n(cy - r * 0.8)}", light,
                      max(1.4, 2.4 * s)))
    return "".join(parts)


def hydrangea(cx, cy, r, pal, ripe=True):
    """A ball of four-petalled florets."""
    base, shade, light, out = pal
    s = r / 12.0
    parts = [circle(cx, cy, r, base, out, s)]
    parts.append(path(f"M{n(cx - r * 0.6)} {n(cy + r * 0.8)} A{n(r)} {n(r)} 0 0 0 {n(cx + r)} "
                      f"{n(cy)} Q{n(cx + r * 0.4)} {n(cy + r * 0.7)} {n(cx - r * 0.6)} "
                      f"{n(cy + r * 0.8)} Z", shade))
    spots = [(-0.45, -0.45), (0.2, -0.55), (0.55, -0.05), (-0.6, 0.1), (-0.1, 0.05),
             (0.3, 0.45), (-0.35, 0.55)]
    for i, (fx, fy) in enumerate(spots):
        x, y = cx + fx * r, cy + fy * r
        k = r * 0.2
        col = light if fy < 0 else base
        d = (f"M{n(x)} {n(y - k)} Q{n(x + k * 0.3)} {n(y - k * 0.3)} {n(x + k)} {n(y)} "
             f"Q{n(x + k * 0.3)} {n(y + k * 0.3)} {n(x)} {n(y + k)} Q{n(x - k * 0.3)} "
             f"{n(y + k * 0.3)} {n(x - k)} {n(y)} Q{n(x - k * 0.3)} {n(y - k * 0.3)} {n(x)} "
             f"{n(y - k)} Z")
        parts.append(path(d, col, out if ripe else None, s * 0.55))
        parts.append(dot(x, y, max(k * 0.22, 0.7), "#fffbe0" if ripe else light))
    return "".join(parts)


def basil_spike(x, y, h, leaf_out):
    """A flower spike of small white florets in tiers."""
    parts = [line(f"M{n(x)} {n(y)} L{n(x)} {n(y - h)}", leaf_out, 5),
             line(f"M{n(x)} {n(y)} L{n(x)} {n(y - h)}", "#7ccc52", 2.2)]
    for i in range(4):
        ty = y - h * (0.3 + 0.22 * i)
        w = 5.5 - i
        parts.append(f'<ellipse cx="{n(x)}" cy="{n(ty)}" rx="{n(w)}" ry="2.8" fill="#ffffff" '
                     f'stroke="#7a8a96" stroke-width="1.6"/>')
    return "".join(parts)


# ---- fruits ----------------------------------------------------------------------------------

def grape_bunch(cx, cy, s, pal, ripe=True):
    """A hanging bunch: rows of berries narrowing downwards, stalk on top."""
    base, shade, light, out = pal
    r = 4.3 * s
    rows = [4, 3, 3, 2, 1] if ripe else [3, 2, 1]
    parts = [line(f"M{n(cx)} {n(cy - r * 1.6)} Q{n(cx + r)} {n(cy - r * 2.6)} {n(cx + r * 1.6)} "
                  f"{n(cy - r * 2.4)}", "#6e4a22", max(1.8, 2.6 * s))]
    y = cy
    berries = []
    for row, count in enumerate(rows):
        for i in range(count):
            x = cx + (i - (count - 1) / 2) * r * 1.7
            berries.append((x, y + row * r * 1.45, row))
    for x, y2, row in reversed(berries):
        parts.append(circle(x, y2, r, shade if row % 2 else base, out, s * 0.7))
        parts.append(dot(x - r * 0.35, y2 - r * 0.35, r * 0.32, light))
    return "".join(parts)


def tomato(cx, cy, s, pal, ripe=True):
    base, shade, light, out = pal
    if not ripe:
        base, shade, light, out = "#d4ea86", "#b2d062", "#f2fac8", "#4a6b1a"
    r = 8.0 * s
    parts = [f'<ellipse cx="{n(cx)}" cy="{n(cy)}" rx="{n(r * 1.08)}" ry="{n(r)}" fill="{base}" '
             f'stroke="{out}" stroke-width="{ow(s)}"/>',
             path(f"M{n(cx + r * 0.2)} {n(cy + r * 0.95)} A{n(r)} {n(r)} 0 0 0 {n(cx + r * 1.05)} "
                  f"{n(cy - r * 0.1)} Q{n(cx + r * 0.75)} {n(cy + r * 0.65)} {n(cx + r * 0.2)} "
                  f"{n(cy + r * 0.95)} Z", shade),
             dot(cx - r * 0.45, cy - r * 0.35, r * 0.28, light)]
    star = []
    for i in range(5):
        a = -90 + 72 * i
        star.append((cx + math.cos(math.radians(a)) * r * 0.55,
                     cy - r * 0.8 + math.sin(math.radians(a)) * r * 0.3))
        star.append((cx + math.cos(math.radians(a + 36)) * r * 0.15,
                     cy - r * 0.8 + math.sin(math.radians(a + 36)) * r * 0.1))
    parts.append(path("M" + " L".join(f"{n(x)} {n(y)}" for x, y in star) + " Z", "#5aae3a",
                      "#2b5e1d", s * 0.6))
    return "".join(parts)


def eggplant(cx, cy, s, pal, ripe=True, angle=0.0):
    """Hanging from its cap at (cx, cy)."""
    base, shade, light, out = pal
    if not ripe:
        base, shade, light, out = "#a884d8", "#8a66bd", "#d6c2f2", "#3f2a6b"
        s *= 0.6
    w, h = 8.5 * s, 24 * s
    body = (f"M{n(cx - w * 0.55)} {n(cy + 2 * s)} C{n(cx - w * 1.3)} {n(cy + h * 0.5)} "
            f"{n(cx - w * 1.1)} {n(cy + h)} {n(cx)} {n(cy + h)} C{n(cx + w * 1.1)} {n(cy + h)} "
            f"{n(cx + w * 1.3)} {n(cy + h * 0.5)} {n(cx + w * 0.55)} {n(cy + 2 * s)} Z")
    sh = (f"M{n(cx + w * 0.3)} {n(cy + h * 0.25)} C{n(cx + w * 1.2)} {n(cy + h * 0.5)} "
          f"{n(cx + w * 0.9)} {n(cy + h * 0.95)} {n(cx)} {n(cy + h * 0.98)} C{n(cx + w * 0.6)} "
          f"{n(cy + h * 0.8)} {n(cx + w * 0.7)} {n(cy + h * 0.5)} {n(cx + w * 0.3)} "
          f"{n(cy + h * 0.25)} Z")
    cap = (f"M{n(cx - w * 0.9)} {n(cy + 5 * s)} Q{n(cx)} {n(cy - 3 * s)} {n(cx + w * 0.9)} "
           f"{n(cy + 5 * s)} L{n(cx + w * 0.3)} {n(cy + 3 * s)} L{n(cx)} {n(cy + 8 * s)} "
           f"L{n(cx - w * 0.3)} {n(cy + 3 * s)} Z")
    parts = [path(body, base, out, s), path(sh, shade),
             line(f"M{n(cx - w * 0.55)} {n(cy + h * 0.45)} Q{n(cx - w * 0.6)} {n(cy + h * 0.7)} "
                  f"{n(cx - w * 0.2)} {n(cy + h * 0.85)}", light, max(1.6, 2.4 * s)),
             path(cap, "#5aae3a", "#2b5e1d", s * 0.8),
             line(f"M{n(cx)} {n(cy + 1 * s)} L{n(cx)} {n(cy - 5 * s)}", "#2b5e1d", max(2, 3 * s))]
    return f'<g transform="rotate({n(angle)} {n(cx)} {n(cy)})">' + "".join(parts) + "</g>"


def peach(cx, cy, s, pal, ripe=True):
    base, shade, light, out = pal
    if not ripe:
        base, shade, light, out = "#cfe07a", "#afc25a", "#eef5b8", "#5a5420"
        s *= 0.7
    r = 8.5 * s
    parts = [circle(cx, cy, r, base, out, s),
             path(f"M{n(cx - r * 0.1)} {n(cy + r)} A{n(r)} {n(r)} 0 0 0 {n(cx + r)} {n(cy)} "
                  f"Q{n(cx + r * 0.6)} {n(cy + r * 0.6)} {n(cx - r * 0.1)} {n(cy + r)} Z",
                  "#ff7f6b" if ripe else shade),
             line(f"M{n(cx + r * 0.05)} {n(cy - r * 0.95)} Q{n(cx - r * 0.35)} {n(cy)} "
                  f"{n(cx + r * 0.1)} {n(cy + r * 0.8)}", shade if ripe else out,
                  max(1.4, 2 * s)),
             dot(cx - r * 0.45, cy - r * 0.35, r * 0.25, light)]
    return "".join(parts)


def berries(cx, cy, s, pal, ripe=True):
    base, shade, light, out = pal
    if not ripe:
        base, shade, light, out = "#b9d68a", "#98b86a", "#e2f2c4", "#3f6b22"
    r = 4.2 * s
    spots = [(-1, 0), (1, 0.1), (0, 1.2), (0.05, -0.95)] if ripe else [(-0.8, 0), (0.8, 0.3)]
    parts = []
    for fx, fy in spots:
        x, y = cx + fx * r * 1.6, cy + fy * r * 1.4
        parts.append(circle(x, y, r, base if fy <= 0 else shade, out, s * 0.65))
        parts.append(line(f"M{n(x - r * 0.3)} {n(y - r * 0.45)} L{n(x + r * 0.3)} "
                          f"{n(y - r * 0.45)}", out, max(1.1, 1.4 * s)))
        parts.append(dot(x - r * 0.4, y - r * 0.1, r * 0.26, light))
    return "".join(parts)


def pepper(cx, cy, s, pal, ripe=True):
    """A bell pepper hanging from its stalk at (cx, cy)."""
    base, shade, light, out = pal
    if not ripe:
        base, shade, light, out = "#7cc24e", "#5ea23a", "#b6e68e", "#2b5e1d"
        s *= 0.75
    w, h = 9 * s, 17 * s
    body = (f"M{n(cx - w)} {n(cy + 3 * s)} C{n(cx - w * 1.3)} {n(cy + h * 0.6)} {n(cx - w * 0.9)} "
            f"{n(cy + h)} {n(cx - w * 0.45)} {n(cy + h * 1.02)} Q{n(cx)} {n(cy + h * 0.85)} "
            f"{n(cx + w * 0.45)} {n(cy + h * 1.02)} C{n(cx + w * 0.9)} {n(cy + h)} "
            f"{n(cx + w * 1.3)} {n(cy + h * 0.6)} {n(cx + w)} {n(cy + 3 * s)} Q{n(cx)} "
            f"{n(cy - 2 * s)} {n(cx - w)} {n(cy + 3 * s)} Z")
    parts = [path(body, base, out, s),
             path(f"M{n(cx + w * 0.3)} {n(cy + 4 * s)} C{n(cx + w * 1.2)} {n(cy + h * 0.5)} "
                  f"{n(cx + w * 0.9)} {n(cy + h * 0.95)} {n(cx + w * 0.45)} {n(cy + h * 0.98)} "
                  f"Q{n(cx + w * 0.6)} {n(cy + h * 0.5)} {n(cx + w * 0.3)} {n(cy + 4 * s)} Z",
                  shade),
             line(f"M{n(cx - w * 0.6)} {n(cy + h * 0.3)} Q{n(cx - w * 0.7)} {n(cy + h * 0.6)} "
                  f"{n(cx - w * 0.4)} {n(cy + h * 0.8)}", light, max(1.6, 2.4 * s)),
             line(f"M{n(cx)} {n(cy + 2 * s)} Q{n(cx + 1 * s)} {n(cy - 4 * s)} {n(cx + 4 * s)} "
                  f"{n(cy - 6 * s)}", "#2b5e1d", max(3, 5 * s)),
             line(f"M{n(cx)} {n(cy + 2 * s)} Q{n(cx + 1 * s)} {n(cy - 4 * s)} {n(cx + 4 * s)} "
                  f"{n(cy - 6 * s)}", "#5aae3a", max(1.4, 2.2 * s))]
    return "".join(parts)


def pear(cx, cy, s, pal, ripe=True):
    """A pear hanging from its stalk at (cx, cy)."""
    base, shade, light, out = pal
    if not ripe:
        base, shade, light, out = "#a9d46a", "#8ab84c", "#d8efa8", "#3f6b22"
        s *= 0.7
    pts = [(cx, cy + 1 * s), (cx + 4 * s, cy + 4 * s), (cx + 5 * s, cy + 9 * s),
           (cx + 9 * s, cy + 15 * s), (cx + 7 * s, cy + 22 * s), (cx, cy + 24 * s),
           (cx - 7 * s, cy + 22 * s), (cx - 9 * s, cy + 15 * s), (cx - 5 * s, cy + 9 * s),
           (cx - 4 * s, cy + 4 * s)]
    parts = [path(smooth_closed(pts), base, out, s),
             path(f"M{n(cx + 6 * s)} {n(cy + 11 * s)} Q{n(cx + 10 * s)} {n(cy + 19 * s)} "
                  f"{n(cx + 3 * s)} {n(cy + 23 * s)} Q{n(cx + 7 * s)} {n(cy + 17 * s)} "
                  f"{n(cx + 6 * s)} {n(cy + 11 * s)} Z", shade),
             dot(cx - 4 * s, cy + 13 * s, 2.2 * s, light),
             line(f"M{n(cx)} {n(cy + 2 * s)} Q{n(cx + 1 * s)} {n(cy - 3 * s)} {n(cx + 3 * s)} "
                  f"{n(cy - 5 * s)}", "#6e4a22", max(1.8, 2.6 * s))]
    return "".join(parts)


def lemon(cx, cy, s, pal, ripe=True):
    base, shade, light, out = pal
    if not ripe:
        base, shade, light, out = "#9ccf5a", "#7db244", "#d2ef9e", "#3f6b22"
        s *= 0.7
    w, h = 11 * s, 8 * s
    d = (f"M{n(cx - w)} {n(cy)} Q{n(cx - w * 0.85)} {n(cy - h)} {n(cx)} {n(cy - h)} "
         f"Q{n(cx + w * 0.85)} {n(cy - h)} {n(cx + w)} {n(cy)} Q{n(cx + w * 0.85)} {n(cy + h)} "
         f"{n(cx)} {n(cy + h)} Q{n(cx - w * 0.85)} {n(cy + h)} {n(cx - w)} {n(cy)} Z")
    parts = [f'<g transform="rotate(-20 {n(cx)} {n(cy)})">', path(d, base, out, s),
             path(f"M{n(cx - w * 0.3)} {n(cy + h * 0.9)} Q{n(cx + w * 0.8)} {n(cy + h * 0.8)} "
                  f"{n(cx + w * 0.95)} {n(cy)} Q{n(cx + w * 0.6)} {n(cy + h * 0.5)} "
                  f"{n(cx - w * 0.3)} {n(cy + h * 0.9)} Z", shade),
             line(f"M{n(cx - w * 0.55)} {n(cy - h * 0.35)} Q{n(cx - w * 0.2)} {n(cy - h * 0.7)} "
                  f"{n(cx + w * 0.2)} {n(cy - h * 0.65)}", light, max(1.6, 2.4 * s)), "</g>"]
    return "".join(parts)


def cucumber(cx, cy, s, pal, ripe=True, angle=8.0):
    """Hanging from (cx, cy), long and bumpy, a dried flower at its tip."""
    base, shade, light, out = pal
    if not ripe:
        s *= 0.6
    w, h = 5.5 * s, 30 * s
    d = (f"M{n(cx - w)} {n(cy + 3 * s)} Q{n(cx - w * 1.1)} {n(cy + h * 0.6)} {n(cx - w * 0.5)} "
         f"{n(cy + h)} Q{n(cx)} {n(cy + h * 1.06)} {n(cx + w * 0.5)} {n(cy + h)} Q{n(cx + w * 1.1)} "
         f"{n(cy + h * 0.6)} {n(cx + w)} {n(cy + 3 * s)} Q{n(cx)} {n(cy - 2 * s)} {n(cx - w)} "
         f"{n(cy + 3 * s)} Z")
    parts = [f'<g transform="rotate({n(angle)} {n(cx)} {n(cy)})">', path(d, base, out, s),
             path(f"M{n(cx + w * 0.2)} {n(cy + 4 * s)} Q{n(cx + w * 1.1)} {n(cy + h * 0.6)} "
                  f"{n(cx + w * 0.3)} {n(cy + h * 0.98)} Q{n(cx + w * 0.5)} {n(cy + h * 0.5)} "
                  f"{n(cx + w * 0.2)} {n(cy + 4 * s)} Z", shade),
             line(f"M{n(cx - w * 0.45)} {n(cy + h * 0.15)} L{n(cx - w * 0.5)} {n(cy + h * 0.75)}",
                  light, max(1.4, 2.2 * s))]
    for i in range(4):
        parts.append(dot(cx + (w * 0.35 if i % 2 else -w * 0.1), cy + h * (0.25 + 0.17 * i),
                         max(0.8, 1.1 * s), out))
    if not ripe:
        parts.append(flower5(cx, cy + h + 3 * s, 5.5 * s / 0.6, "#ffd84a", "#e8b82a", "#7a5512",
                             "#e8b82a", "#7a5512"))
    parts.append("</g>")
    return "".join(parts)


def garlic_bulb(cx, cy, s, ripe=True):
    """A bulb standing on (cx, cy): papery white with purple streaks and a pointed neck."""
    out = "#6b5a48"
    w, h = 11 * s, 17 * s
    d = (f"M{n(cx)} {n(cy - h)} C{n(cx + 2 * s)} {n(cy - h * 0.7)} {n(cx + w * 1.2)} "
         f"{n(cy - h * 0.55)} {n(cx + w)} {n(cy - h * 0.15)} Q{n(cx + w * 0.8)} {n(cy)} {n(cx)} "
         f"{n(cy)} Q{n(cx - w * 0.8)} {n(cy)} {n(cx - w)} {n(cy - h * 0.15)} C{n(cx - w * 1.2)} "
         f"{n(cy - h * 0.55)} {n(cx - 2 * s)} {n(cy - h * 0.7)} {n(cx)} {n(cy - h)} Z")
    parts = [line(f"M{n(cx - 4 * s)} {n(cy)} l{n(-2 * s)} {n(3 * s)} M{n(cx)} {n(cy)} l0 "
                  f"{n(4 * s)} M{n(cx + 4 * s)} {n(cy)} l{n(2 * s)} {n(3 * s)}", "#c9a16a",
                  max(1.2, 1.8 * s)),
             path(d, "#f6efe2", out, s),
             path(f"M{n(cx + w * 0.35)} {n(cy - h * 0.5)} Q{n(cx + w * 1.1)} {n(cy - h * 0.3)} "
                  f"{n(cx + w * 0.6)} {n(cy - h * 0.05)} Q{n(cx + w * 0.6)} {n(cy - h * 0.3)} "
                  f"{n(cx + w * 0.35)} {n(cy - h * 0.5)} Z", "#ddd0bc"),
             line(f"M{n(cx - w * 0.35)} {n(cy - h * 0.5)} Q{n(cx - w * 0.5)} {n(cy - h * 0.2)} "
                  f"{n(cx - w * 0.3)} {n(cy - h * 0.05)} M{n(cx + w * 0.3)} {n(cy - h * 0.5)} "
                  f"Q{n(cx + w * 0.45)} {n(cy - h * 0.2)} {n(cx + w * 0.3)} {n(cy - h * 0.05)}",
                  "#b48ac0", max(1.2, 1.8 * s)),
             dot(cx - w * 0.6, cy - h * 0.35, 1.8 * s, "#ffffff")]
    return "".join(parts)


def tea_tip(cx, cy, s, leaf_pal, fresh="#b6e36a"):
    """Two fresh leaves and a bud: the part of the tea bush that is picked."""
    base, shade, light, out = leaf_pal
    parts = []
    for a in (-40, 35):
        lx, ly = rot(0, -9 * s, a)
        parts.append(f'<ellipse cx="{n(cx + lx)}" cy="{n(cy + ly)}" rx="{n(4 * s)}" '
                     f'ry="{n(8.5 * s)}" transform="rotate({a} {n(cx + lx)} {n(cy + ly)})" '
                     f'fill="{fresh}" stroke="{out}" stroke-width="{ow(s, 2.4)}"/>')
    parts.append(f'<ellipse cx="{n(cx)}" cy="{n(cy - 10 * s)}" rx="{n(2.6 * s)}" '
                 f'ry="{n(6 * s)}" fill="#d6f29a" stroke="{out}" stroke-width="{ow(s, 2.2)}"/>')
    return "".join(parts)


CUP = ("#fbfaf2", "#dedfd2", "#ffffff", "#5f6f86")


def tea_cup(cx, cy, s, leaf_pal, cup_pal=CUP):
    """A cup of green tea on its saucer, a fresh tea tip rising behind it: green tea's produce as
    the customers and the seed packet show it (a fan of leaves alone would read as basil)."""
    base, shade, light, out = cup_pal
    parts = [tea_tip(cx + 2 * s, cy - 4 * s, s * 1.05, leaf_pal)]
    # Saucer, then the handle behind the bowl's right side.
    parts.append(f'<ellipse cx="{n(cx)}" cy="{n(cy + 12 * s)}" rx="{n(15 * s)}" '
                 f'ry="{n(3.4 * s)}" fill="{shade}" stroke="{out}" stroke-width="{ow(s, 2.2)}"/>')
    handle = (f"M{n(cx + 10 * s)} {n(cy + 1 * s)} C{n(cx + 18 * s)} {n(cy)} "
              f"{n(cx + 18 * s)} {n(cy + 9 * s)} {n(cx + 8 * s)} {n(cy + 8 * s)}")
    parts.append(line(handle, out, max(3.0, 5.2 * s)))
    parts.append(line(handle, base, max(1.0, 2.0 * s)))
    top, bottom = cy - 4 * s, cy + 11 * s
    bowl = (f"M{n(cx - 13 * s)} {n(top)} C{n(cx - 13 * s)} {n(cy + 6 * s)} "
            f"{n(cx - 7 * s)} {n(bottom)} {n(cx)} {n(bottom)} C{n(cx + 7 * s)} "
            f"{n(bottom)} {n(cx + 13 * s)} {n(cy + 6 * s)} {n(cx + 13 * s)} {n(top)} Z")
    parts.append(path(bowl, base))
    # One shadow shape down the right, a green band round the bowl, one highlight on the left.
    parts.append(path(f"M{n(cx + 6 * s)} {n(top)} C{n(cx + 7 * s)} {n(cy + 5 * s)} "
                      f"{n(cx + 4 * s)} {n(cy + 10 * s)} {n(cx)} {n(bottom)} "
                      f"C{n(cx + 7 * s)} {n(bottom)} {n(cx + 13 * s)} {n(cy + 6 * s)} "
                      f"{n(cx + 13 * s)} {n(top)} Z", shade))
    parts.append(line(f"M{n(cx - 12.4 * s)} {n(cy + 2 * s)} Q{n(cx)} {n(cy + 5.5 * s)} "
                      f"{n(cx + 12.4 * s)} {n(cy + 2 * s)}", "#5aae3a", max(1.4, 2.6 * s)))
    parts.append(line(f"M{n(cx - 9 * s)} {n(cy + 5 * s)} Q{n(cx - 7.5 * s)} {n(cy + 8.5 * s)} "
                      f"{n(cx - 4 * s)} {n(cy + 9.5 * s)}", light, max(1.2, 2.2 * s)))
    # The tea in the cup, then the bowl's outline over everything.
    parts.append(f'<ellipse cx="{n(cx)}" cy="{n(top)}" rx="{n(13 * s)}" ry="{n(4.2 * s)}" '
                 f'fill="#b5d457" stroke="{out}" stroke-width="{ow(s, 2.2)}"/>')
    parts.append(f'<ellipse cx="{n(cx + 2.5 * s)}" cy="{n(top + 1.2 * s)}" rx="{n(7 * s)}" '
                 f'ry="{n(1.8 * s)}" fill="#93b83a"/>')
    parts.append(path(bowl, "none", out, s * 0.8))
    return "".join(parts)


# ---- produce icons: packets, signs, baskets -------------------------------------------------

def icon(kind, cx, cy, s, pals):
    """The plant's produce as one small centred picture (packet, sign, basket)."""
    f = pals["fruit"]
    lp = pals["leaf"]
    leaf = (f'<ellipse cx="{n(cx + 6 * s)}" cy="{n(cy - 9 * s)}" rx="{n(3.5 * s)}" ry="{n(7 * s)}" '
            f'transform="rotate(50 {n(cx + 6 * s)} {n(cy - 9 * s)})" fill="{lp[0]}" '
            f'stroke="{lp[3]}" stroke-width="{ow(s, 2)}"/>')
    if kind == "greengrape":
        return leaf + grape_bunch(cx, cy - 6 * s, s * 0.85, f)
    if kind == "basil":
        parts = []
        for a, dx in ((-35, -4), (30, 4), (0, 0)):
            x, y = cx + dx * s, cy + 4 * s
            lx, ly = rot(0, -9 * s, a)
            parts.append(f'<ellipse cx="{n(x + lx)}" cy="{n(y + ly)}" rx="{n(6 * s)}" '
                         f'ry="{n(9.5 * s)}" transform="rotate({a} {n(x + lx)} {n(y + ly)})" '
                         f'fill="{lp[0]}" stroke="{lp[3]}" stroke-width="{ow(s, 2.4)}"/>')
            parts.append(line(f"M{n(x + lx * 0.3)} {n(y + ly * 0.3)} L{n(x + lx * 1.5)} "
                              f"{n(y + ly * 1.5)}", lp[2], max(1.2, 1.8 * s)))
        return "".join(parts)
    if kind == "tomato":
        return tomato(cx, cy + 1 * s, s * 1.3, f)
    if kind == "eggplant":
        return eggplant(cx - 2 * s, cy - 12 * s, s * 0.95, f, True, -25)
    if kind == "rose":
        return leaf + rose_bloom(cx, cy, 11 * s, f)
    if kind == "peach":
        return leaf + peach(cx, cy + 1 * s, s * 1.25, f)
    if kind == "blueberry":
        return leaf + berries(cx, cy, s * 1.15, f)
    if kind == "peppers":
        return pepper(cx, cy - 9 * s, s * 1.05, f)
    if kind == "pear":
        return pear(cx, cy - 12 * s, s, f)
    if kind == "greentea":
        return tea_cup(cx - 2.5 * s, cy + 1 * s, s * 1.1, lp)
    if kind == "bluehydra":
        return hydrangea(cx, cy, 12 * s, f)
    if kind == "cucumber":
        return cucumber(cx - 3 * s, cy - 13 * s, s * 0.9, f, True, -30)
    if kind == "garlic":
        return garlic_bulb(cx, cy + 9 * s, s * 1.05)
    if kind == "lemon":
        return leaf + lemon(cx, cy + 1 * s, s * 1.15, f)
    raise ValueError(kind)
