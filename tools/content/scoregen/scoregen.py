#!/usr/bin/env python3
"""scoregen: draws the end-of-level score table's pictures.

    scoregen.py <content/images folder>

Writes misc/tokenhud.svg (the relax token beside the tokens earned: a gold coin with the relax
meter's lilac lotus), misc/goal.svg and misc/expert.svg (the outro's labels: a leaf-green ribbon
"Goal reached!" and a gold ribbon "Expert!" under three stars) and misc/bonus_once1..8.svg (the
sparkle burst over the token once the tokens are counted: the bonus button's sparkles fly out
from the token and fade). The lines for content/images.txt are written by hand there.
Rerun after a change and commit the output.
"""
import math
import os
import sys

OUTLINE = 3


def star(cx, cy, r_out, r_in, points=5, rot=-90):
    pts = []
    for i in range(points * 2):
        r = r_out if i % 2 == 0 else r_in
        a = math.radians(rot + i * 180.0 / points)
        pts.append("%.1f,%.1f" % (cx + r * math.cos(a), cy + r * math.sin(a)))
    return " ".join(pts)


def lotus(cx, cy, scale, fill, light, line):
    out = []
    for i, angle in enumerate((-50, -25, 0, 25, 50)):
        colour = light if angle == 0 else fill
        out.append(
            '<g transform="translate(%g %g) rotate(%d) scale(%g)"><path d="M0 0 Q-7 -12 0 -22 '
            'Q7 -12 0 0 Z" fill="%s" stroke="%s" stroke-width="2.4" stroke-linejoin="round"/>'
            "</g>" % (cx, cy, angle, scale, colour, line))
    return "".join(out)


def token():
    # 56x56, registered at the centre: gold rim, lilac face, cream lotus.
    return """<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 56 56" width="56" height="56">
  <!-- The relax token beside the tokens earned: a gold coin with the relax meter's lotus. -->
  <ellipse cx="29" cy="51" rx="18" ry="3.5" fill="#4a2a14" opacity="0.25"/>
  <circle cx="28" cy="27" r="24" fill="#ffd45c"/>
  <path d="M9 38 A24 24 0 0 0 47 38 A24 24 0 0 1 9 38 Z" fill="#e8b23a"/>
  <path d="M44 21 A24 24 0 0 1 47 38 A22 22 0 0 1 28 49 A24 24 0 0 0 44 21 Z" fill="#e8b23a"/>
  <path d="M12 18 A19 19 0 0 1 26 7" fill="none" stroke="#fff0b3" stroke-width="3.5"
        stroke-linecap="round"/>
  <circle cx="28" cy="27" r="24" fill="none" stroke="#7a5512" stroke-width="3"/>
  <circle cx="28" cy="27" r="16.5" fill="#b78ae6" stroke="#7a5512" stroke-width="2.2"/>
  <path d="M16 34 A14 14 0 0 0 40 34 A16 16 0 0 1 16 34 Z" fill="#9468c7"/>
  %s
  <path d="M18.5 33 Q28 38 37.5 33" fill="none" stroke="#285418" stroke-width="2.2"
        stroke-linecap="round"/>
  <circle cx="20" cy="19" r="2.4" fill="#fff8e6"/>
</svg>
""" % lotus(28, 33, 0.62, "#e1cbff", "#fff8e6", "#4a2a78")


def ribbon(width, height, band, band_s, band_h, line, text, text_size, text_y, extra=""):
    w, h = width, height
    top = h - 74
    return """<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {w} {h}" width="{w}" height="{h}">
  <g stroke-linejoin="round">
    <path d="M34 {t1} L4 {t1} L20 {t2} L4 {t3} L58 {t3} Z" fill="{bs}" stroke="{ln}" stroke-width="3"/>
    <path d="M{r0} {t1} L{r1} {t1} L{r2} {t2} L{r1} {t3} L{r3} {t3} Z" fill="{bs}" stroke="{ln}" stroke-width="3"/>
    <path d="M58 {t3} L42 {t4} L58 {t4} Z" fill="{ln}"/>
    <path d="M{r3} {t3} L{r4} {t4} L{r3} {t4} Z" fill="{ln}"/>
    <path d="M30 {b0} Q{mid} {b1} {r5} {b0} L{r5} {b2} Q{mid} {b3} 30 {b2} Z" fill="{b}" stroke="{ln}" stroke-width="3"/>
    <path d="M48 {h0} Q{mid} {h1} {r6} {h0}" fill="none" stroke="{bh}" stroke-width="5" stroke-linecap="round"/>
    <path d="M40 {s0} Q{mid} {s1} {r7} {s0}" fill="none" stroke="{bs}" stroke-width="6" stroke-linecap="round"/>
  </g>
  {extra}
  <g font-family="Leckerli One" font-size="{ts}" text-anchor="middle">
    <text x="{mid}" y="{ty}" fill="{ln}" stroke="{ln}" stroke-width="10" stroke-linejoin="round">{text}</text>
    <text x="{mid}" y="{ty}" fill="#fff8e6">{text}</text>
  </g>
</svg>
""".format(w=w, h=h, b=band, bs=band_s, bh=band_h, ln=line, text=text, ts=text_size,
           ty=text_y + top, mid=w / 2, extra=extra,
           t1=top + 14, t2=top + 38, t3=top + 62, t4=top + 50,
           r0=w - 34, r1=w - 4, r2=w - 20, r3=w - 58, r4=w - 42, r5=w - 30, r6=w - 48,
           r7=w - 40,
           b0=top + 6, b1=top - 14, b2=top + 54, b3=top + 34, h0=top + 14, h1=top - 4,
           s0=top + 46, s1=top + 27)


def goal():
    return ribbon(360, 96, "#6cc13f", "#4d9a2e", "#b4ec7e", "#285418", "Goal reached!", 40, 44)


def expert():
    stars = []
    for cx, cy, r in ((130, 30, 17), (180, 22, 24), (230, 30, 17)):
        stars.append('<polygon points="%s" fill="#ffd45c" stroke="#7a5512" stroke-width="3" '
                     'stroke-linejoin="round"/>' % star(cx, cy, r, r * 0.48))
        stars.append('<circle cx="%g" cy="%g" r="%g" fill="#fff0b3"/>'
                     % (cx - r * 0.25, cy - r * 0.2, r * 0.16))
    return ribbon(360, 130, "#ffd45c", "#e8b23a", "#fff0b3", "#7a5512", "Expert!", 46, 46,
                  "\n  ".join(stars))


def sparkle_frame(step, steps):
    # The bonus button's six sparkles fly out from the token, grow, then fade.
    t = step / float(steps - 1)
    radius = 10 + 34 * math.sin(t * math.pi / 2)
    size = 3 + 6 * math.sin(t * math.pi)
    opacity = 1.0 if t < 0.6 else max(0.08, 1.0 - (t - 0.6) / 0.4)
    spin = 20 * t
    out = ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 96 96" width="96" height="96">',
           '  <!-- The bonus sparkle burst over the token, frame %d of %d. -->' % (step + 1, steps),
           '  <g opacity="%.2f">' % opacity]
    for i in range(6):
        a = math.radians(i * 60 + spin)
        cx, cy = 48 + radius * math.cos(a), 48 + radius * math.sin(a)
        out.append('    <polygon points="%s" fill="#ffffff" stroke="#e8b23a" stroke-width="1.4" '
                   'stroke-linejoin="round"/>' % star(cx, cy, size, size * 0.32, 4, -90))
    if t < 0.5:
        glow = 16 * (1 - t * 2) + 4
        out.append('    <circle cx="48" cy="48" r="%.1f" fill="#fff0b3" opacity="%.2f"/>'
                   % (glow, 0.7 * (1 - t * 2)))
    out.append("  </g>")
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "..", "..", "content", "images")
    misc = os.path.join(root, "misc")
    files = {"tokenhud.svg": token(), "goal.svg": goal(), "expert.svg": expert()}
    steps = 8
    for i in range(steps):
        files["bonus_once%d.svg" % (i + 1)] = sparkle_frame(i, steps)
    for name, text in files.items():
        with open(os.path.join(misc, name), "w") as out:
            out.write(text)


if __name__ == "__main__":
    main()
