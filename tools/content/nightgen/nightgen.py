#!/usr/bin/env python3
"""nightgen: draws each venue's night sky from its daylight sky, and the night mask.

    nightgen.py <content/images folder>

For venue N it reads venueN/daylight.svg and writes venueN/night.svg: the same layer on a
whole 1024x768 picture (the sky at the top, the rest clear; same same hills, houses and props, so the swap lines up with the scenery below it) under a
night palette: the sky bands turn navy, every other colour is dimmed towards blue, the sun
becomes a pale moon, lights (lighthouse lamp, lanterns) keep their glow, and stars come out in
the open sky. It also writes misc/nightmask.svg (32x24, stretched over the 1024x768 screen by the
game: a deep blue veil, a little denser at the edges) and backgrounds/dialogshadow.svg (the dark
veil behind level dialogs, scaled up by the game). Rerun after changing a daylight sky and
commit the output.
"""
import os
import random
import re
import sys

SKY_BANDS = ["#1b2350", "#222c5e", "#2a3469"]
MOON, MOON_S, MOON_O = "#f4efd6", "#d9d2b0", "#8f8760"
STAR = "#fff6cf"


def rgb(h):
    h = h.lstrip("#")
    if len(h) == 3:
        h = "".join(c * 2 for c in h)
    return tuple(int(h[i:i + 2], 16) for i in (0, 2, 4))


def hexc(c):
    return "#%02x%02x%02x" % tuple(max(0, min(255, int(round(v)))) for v in c)


# The daylight colours of suns and lamps; they keep their glow at night.
LIGHTS = {"#ffe27a", "#fff3c4", "#ffe2a8", "#ffd08f", "#ffd45c", "#fff0b3", "#fff8dc"}


def is_light(c):
    return hexc(c) in LIGHTS


def night(c):
    r, g, b = c
    if is_light(c):
        # Warm lights: a pale moon for suns, a soft glow for lamps.
        return (0.94 * r + 8, 0.93 * g + 10, 0.8 * b + 40)
    return (0.34 * r + 10, 0.38 * g + 16, 0.50 * b + 48)


def recolour(svg, sky):
    def sub(m):
        colour = m.group(0).lower()
        if colour in sky:
            return sky[colour]
        return hexc(night(rgb(colour)))
    return re.sub(r"#[0-9a-fA-F]{6}\b|#[0-9a-fA-F]{3}\b", sub, svg)


def stars(width, height, seed):
    rnd = random.Random(seed)
    out = ['<g fill="%s">' % STAR]
    for _ in range(34):
        x, y = rnd.uniform(8, width - 8), rnd.uniform(6, height * 0.42)
        if rnd.random() < 0.25:
            s = rnd.uniform(3.5, 5.5)
            out.append('<path d="M%.1f %.1f Q%.1f %.1f %.1f %.1f Q%.1f %.1f %.1f %.1f Q%.1f %.1f '
                       '%.1f %.1f Q%.1f %.1f %.1f %.1f Z"/>' % (
                           x, y - s, x, y, x + s, y, x, y, x, y + s, x, y, x - s, y, x, y, x,
                           y - s))
        else:
            out.append('<circle cx="%.1f" cy="%.1f" r="%.1f" fill-opacity="%.2f"/>' % (
                x, y, rnd.uniform(1.0, 2.0), rnd.uniform(0.6, 1.0)))
    out.append("</g>")
    return "".join(out)


def night_sky(src, venue):
    svg = open(src).read()
    m = re.search(r'viewBox="0 0 (\d+) (\d+)"', svg)
    width, height = int(m.group(1)), int(m.group(2))
    # The sky: the full-width bands at the top of the drawing, in the order they come.
    bands = re.findall(r'<rect x="0" y="(\d+)" width="1024" height="\d+" fill="(#[0-9a-fA-F]{6})"/>',
                       svg)
    sky = {}
    last_band_end = 0
    for y, colour in bands:
        if int(y) > height * 0.5 or colour.lower() in sky:
            continue
        sky[colour.lower()] = SKY_BANDS[min(len(sky), len(SKY_BANDS) - 1)]
    out = recolour(svg, sky)
    out = out.replace("<!--", "<!-- Night: ", 1)
    # Stars behind everything but the sky bands: after the last band rectangle.
    last = None
    for band in re.finditer(r'<rect x="0" y="\d+" width="1024" height="\d+" fill="#[0-9a-f]{6}"/>',
                            out):
        colour = re.search(r'fill="(#[0-9a-f]{6})"', band.group(0)).group(1)
        if colour in sky.values():
            last = band
    at = last.end() if last else out.index(">", out.index("<svg")) + 1
    out = out[:at] + "\n  " + stars(width, height, venue) + out[at:]
    # A whole-screen picture: the sky at the top, the rest clear.
    out = out.replace('viewBox="0 0 %d %d" width="%d" height="%d"' % (width, height, width, height),
                      'viewBox="0 0 1024 768" width="1024" height="768"', 1)
    return out


MASK = """<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 24" width="32" height="24">
  <!-- The night veil over the venue's scenery: stretched to 1024x768 by the game. -->
  <defs>
    <radialGradient id="veil" cx="16" cy="11" r="19" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#0c1440" stop-opacity="0.38"/>
      <stop offset="0.7" stop-color="#0a1238" stop-opacity="0.5"/>
      <stop offset="1" stop-color="#070c2a" stop-opacity="0.68"/>
    </radialGradient>
  </defs>
  <rect x="0" y="0" width="32" height="24" fill="url(#veil)"/>
</svg>
"""

SHADOW = """<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8" width="8" height="8">
  <!-- The dark veil behind level dialogs; the game scales it over the whole screen. -->
  <rect x="0" y="0" width="8" height="8" fill="#1a1430" fill-opacity="0.55"/>
</svg>
"""


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    images = sys.argv[1]
    for venue in range(1, 6):
        src = os.path.join(images, "venue%d" % venue, "daylight.svg")
        with open(os.path.join(images, "venue%d" % venue, "night.svg"), "w") as f:
            f.write(night_sky(src, venue))
    os.makedirs(os.path.join(images, "misc"), exist_ok=True)
    with open(os.path.join(images, "misc", "nightmask.svg"), "w") as f:
        f.write(MASK)
    os.makedirs(os.path.join(images, "backgrounds"), exist_ok=True)
    with open(os.path.join(images, "backgrounds", "dialogshadow.svg"), "w") as f:
        f.write(SHADOW)


if __name__ == "__main__":
    main()
