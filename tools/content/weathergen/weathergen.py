#!/usr/bin/env python3
"""weathergen: draws the level weather: the rain clouds, the rainbow and the wind's gust.

    weathergen.py <content/images folder>

The clouds (misc/clouds.svg) are a grey veil over the whole 1024x768 screen with a heavy band of
storm clouds along its top; the rainbow (misc/rainbow.svg, 600x450, drawn from its top right
corner in the screen's) is an arc that rises out of the garden on the left and leaves the picture
at its top right corner, its foot fading out. Both are soft shapes without outlines, composed on
a fifth-size grid and scaled up as vectors, so their edges stay smooth. The gust (events/wind/blow1..8.svg) is drawn at its game size:
white wind curls with a light blue outline and three leaves that are swept up and away, played
once over a plant the wind blows out of its pot. Rerun after a change and commit the output.
"""
import math
import os
import random
import sys

# Storm cloud greys of the shared palette: base, shadow, highlight.
CLOUD, CLOUD_S, CLOUD_H = "#8e98aa", "#6e788c", "#b9c1ce"
VEIL = "#4d5870"
# Rainbow bands from the outside in.
BANDS = ["#ff6b6b", "#ffa552", "#ffe066", "#7bd66b", "#5ab4f0", "#9a7ef0"]
# Leaf colours of venue 1 (base, shadow, outline) and the wind's outline.
LEAF, LEAF_S, LEAF_O = "#7cc456", "#5a9c3c", "#2b5e1d"
WIND, WIND_O = "#ffffff", "#7fb7d9"


def puff_row(rnd, y, count, r0, r1, width):
    """Circles along a row, overlapping into one cloud bank."""
    out = []
    x = -4.0
    while x < width + 8:
        r = rnd.uniform(r0, r1)
        out.append((x, y + rnd.uniform(-r * 0.25, r * 0.2), r))
        x += r * rnd.uniform(1.0, 1.5)
    return out


def clouds():
    # Composed on a 205x154 grid, drawn at 1024x768.
    w, h = 205, 154
    rnd = random.Random(7)
    back = puff_row(rnd, 16, 0, 11, 17, w)
    front = puff_row(rnd, 28, 0, 8, 13, w)
    parts = []
    parts.append('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 768" width="1024" '
                 'height="768">')
    parts.append('  <!-- Rain clouds over the whole screen: a grey veil over the garden and a bank '
                 'of storm clouds along the top. -->')
    parts.append('<g transform="scale(%.5f %.5f)">' % (1024.0 / w, 768.0 / h))
    parts.append('  <defs><filter id="soft" x="-10%%" y="-10%%" width="120%%" height="140%%">'
                 '<feGaussianBlur stdDeviation="0.7"/></filter>'
                 '<linearGradient id="veil" x1="0" y1="0" x2="0" y2="1">'
                 '<stop offset="0" stop-color="%s" stop-opacity="0.42"/>'
                 '<stop offset="0.45" stop-color="%s" stop-opacity="0.24"/>'
                 '<stop offset="1" stop-color="%s" stop-opacity="0.16"/>'
                 '</linearGradient></defs>' % (VEIL, VEIL, VEIL))
    parts.append('  <rect x="0" y="0" width="%d" height="%d" fill="url(#veil)"/>' % (w, h))
    parts.append('  <g filter="url(#soft)">')
    # The dark top of the bank, then the back puffs with their shadow undersides, then the front.
    parts.append('    <rect x="-4" y="-4" width="%d" height="18" fill="%s"/>' % (w + 8, CLOUD_S))
    for x, y, r in back:
        parts.append('    <circle cx="%.1f" cy="%.1f" r="%.1f" fill="%s"/>' % (x, y + 2.5, r, CLOUD_S))
    for x, y, r in back:
        parts.append('    <circle cx="%.1f" cy="%.1f" r="%.1f" fill="%s"/>' % (x, y, r * 0.92, CLOUD))
    for x, y, r in front:
        parts.append('    <circle cx="%.1f" cy="%.1f" r="%.1f" fill="%s"/>' % (x, y + 2.2, r, CLOUD_S))
        parts.append('    <circle cx="%.1f" cy="%.1f" r="%.1f" fill="%s"/>' % (x, y, r * 0.9, CLOUD))
    # One highlight on the upper left of each front puff.
    for x, y, r in front:
        parts.append('    <ellipse cx="%.1f" cy="%.1f" rx="%.1f" ry="%.1f" fill="%s" '
                     'opacity="0.8"/>' % (x - r * 0.3, y - r * 0.45, r * 0.42, r * 0.2, CLOUD_H))
    parts.append('  </g>')
    parts.append('</g>')
    parts.append('</svg>')
    return "\n".join(parts) + "\n"


def rainbow():
    # Composed on a 120x90 grid, drawn at 600x450 in the screen's top right corner.
    w, h = 120, 90
    cx, cy = 128.0, 96.0
    outer, band = 82.0, 4.2
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 600 450" width="600" '
             'height="450">']
    parts.append('  <!-- The rainbow after the rain, drawn from its top right corner; its foot '
                 'fades into the garden. -->')
    parts.append('<g transform="scale(5)">')
    parts.append('  <defs><filter id="soft" x="-10%%" y="-10%%" width="120%%" height="120%%">'
                 '<feGaussianBlur stdDeviation="0.45"/></filter>'
                 '<linearGradient id="foot" x1="0" y1="0" x2="0" y2="1">'
                 '<stop offset="0" stop-color="#fff" stop-opacity="1"/>'
                 '<stop offset="0.55" stop-color="#fff" stop-opacity="0.9"/>'
                 '<stop offset="1" stop-color="#fff" stop-opacity="0"/></linearGradient>'
                 '<mask id="fade"><rect x="0" y="0" width="%d" height="%d" fill="url(#foot)"/>'
                 '</mask></defs>' % (w, h))
    parts.append('  <g mask="url(#fade)" opacity="0.78" filter="url(#soft)">')
    # A pale glow inside the arc, then the bands from the outside in.
    inner = outer - band * len(BANDS)
    parts.append('    <circle cx="%.1f" cy="%.1f" r="%.1f" fill="none" stroke="#fff7d6" '
                 'stroke-opacity="0.35" stroke-width="%.1f"/>' % (cx, cy, inner - 3.0, 6.0))
    for i, colour in enumerate(BANDS):
        r = outer - band * (i + 0.5)
        parts.append('    <circle cx="%.1f" cy="%.1f" r="%.2f" fill="none" stroke="%s" '
                     'stroke-width="%.2f"/>' % (cx, cy, r, colour, band + 0.25))
    parts.append('  </g>')
    parts.append('</g>')
    parts.append('</svg>')
    return "\n".join(parts) + "\n"


def leaf(x, y, angle, size):
    return ('<g transform="translate(%.1f %.1f) rotate(%.1f) scale(%.2f)">'
            '<path d="M-9 0 Q-3 -7 9 0 Q-3 7 -9 0 Z" fill="%s" stroke="%s" stroke-width="2.4" '
            'stroke-linejoin="round"/>'
            '<path d="M0 0 Q-3 5 -8 0 Z" fill="%s"/>'
            '<path d="M-7 0 L7 0" stroke="#c8ea96" stroke-width="1.4" stroke-linecap="round"/>'
            '</g>' % (x, y, angle, size, LEAF, LEAF_O, LEAF_S))


def curl(cx, cy, r, start, sweep, width, opacity):
    """A wind curl: an arc that winds inwards, drawn as a thick white stroke over its outline."""
    points = []
    steps = 18
    for i in range(steps + 1):
        t = i / steps
        a = math.radians(start + sweep * t)
        rr = r * (1.0 - 0.45 * t)
        points.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    d = "M" + " L".join("%.1f %.1f" % p for p in points)
    return ('<g opacity="%.2f"><path d="%s" fill="none" stroke="%s" stroke-width="%.1f" '
            'stroke-linecap="round" stroke-linejoin="round"/>'
            '<path d="%s" fill="none" stroke="%s" stroke-width="%.1f" stroke-linecap="round" '
            'stroke-linejoin="round"/></g>' % (opacity, d, WIND_O, width + 3.0, d, WIND, width))


def blow_frame(i, frames):
    w, h = 160, 140
    t = i / (frames - 1)
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 %d %d" width="%d" '
             'height="%d">' % (w, h, w, h)]
    parts.append('  <!-- The gust that blows a plant out of its pot, frame %d of %d. -->'
                 % (i + 1, frames))
    # Two curls grow in from the left and spin up; they fade in the last frames.
    fade = 1.0 if t < 0.7 else max(0.0, 1.0 - (t - 0.7) / 0.3)
    grow = min(1.0, 0.35 + t * 1.3)
    spin = 200 * t
    parts.append('  ' + curl(62 + 30 * t, 92 - 24 * t, 34 * grow, 150 + spin, 250, 5.0, fade))
    parts.append('  ' + curl(98 + 22 * t, 60 - 18 * t, 24 * grow, 200 + spin, 230, 4.0,
                             fade * 0.9))
    # Streaks sweeping left to right.
    for k, (y, length) in enumerate([(40, 46), (112, 56), (78, 36)]):
        x0 = -20 + 150 * ((t * 1.2 + k * 0.27) % 1.0)
        parts.append('  <path d="M%.1f %.1f Q%.1f %.1f %.1f %.1f" fill="none" stroke="%s" '
                     'stroke-width="6" stroke-linecap="round" opacity="%.2f"/>'
                     % (x0, y, x0 + length * 0.5, y - 8, x0 + length, y - 2, WIND_O, 0.8 * fade))
        parts.append('  <path d="M%.1f %.1f Q%.1f %.1f %.1f %.1f" fill="none" stroke="%s" '
                     'stroke-width="3" stroke-linecap="round" opacity="%.2f"/>'
                     % (x0, y, x0 + length * 0.5, y - 8, x0 + length, y - 2, WIND, fade))
    # Leaves torn off the plant fly up and to the right, turning.
    for k, (x, y, a) in enumerate([(56, 104, -20), (74, 118, 30), (44, 88, 70)]):
        lt = max(0.0, min(1.0, t * 1.25 - k * 0.1))
        parts.append('  ' + leaf(x + 90 * lt, y - 80 * lt + 18 * lt * lt, a + 540 * lt,
                                 1.0 - 0.25 * lt))
    parts.append('</svg>')
    return "\n".join(parts) + "\n"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    os.makedirs(os.path.join(root, "misc"), exist_ok=True)
    os.makedirs(os.path.join(root, "events", "wind"), exist_ok=True)
    with open(os.path.join(root, "misc", "clouds.svg"), "w") as out:
        out.write(clouds())
    with open(os.path.join(root, "misc", "rainbow.svg"), "w") as out:
        out.write(rainbow())
    frames = 8
    for i in range(frames):
        with open(os.path.join(root, "events", "wind", "blow%d.svg" % (i + 1)), "w") as out:
            out.write(blow_frame(i, frames))


if __name__ == "__main__":
    main()
