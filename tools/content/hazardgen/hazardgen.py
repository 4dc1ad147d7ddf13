#!/usr/bin/env python3
"""hazardgen: draws the garden's pests, disease and pot equipment, and places them.

    hazardgen.py <repository root>

Writes under content/images/:
  events/cater/caterpillar*.svg   a caterpillar inching along a leaf (loops)
  events/cater/leaves*.svg        bitten leaf bits that drift down from the plant (loops)
  events/diseases/posion*.svg     the disease on one plant place: sick spots and rising bubbles
  events/diseases/critic*.svg     the critical stage over it: dark fumes and drooping spots
  events/dog/protection<N>*.svg   a picket fence in front of a pot for N plants
  events/fire/protection<N>*.svg  the back of a glass cloche over the plants (behind the pot)
  events/fire/protection<N>f*.svg its front: rim, sheen and knob (in front of the plants)
  events/wind/secure<N>*.svg      a garden fleece over the plants on two stakes, fluttering
  mapitems/pots/auto_*.svg        the automation devices that stand at a pot's right side
and assets/placements/hazards.xml with the placement records that put them on the plant, the
pot and the holders. Every picture is drawn at game size with the 3 px outline of the content
rules. Rerun after a change and commit the output; the lines for content/images.txt are printed.
"""
import math
import os
import sys

OUT_W = 3.0
# Venue 1 leaf greens, the caterpillar's yellow-green, the disease's violets.
LEAF, LEAF_S, LEAF_H, LEAF_O = "#7cc456", "#5a9c3c", "#c8ea96", "#2b5e1d"
CAT, CAT_S, CAT_H, CAT_O = "#b6dc4a", "#8fb42e", "#e4f59a", "#3f5a12"
CAT_SPOT = "#ff9a3c"
SICK, SICK_S, SICK_H, SICK_O = "#a77ad6", "#8459b6", "#dcc6f5", "#43246b"
SPOT, SPOT_O = "#b9a23a", "#5e4d12"
FUME, FUME_O = "#5b3f73", "#2c1a3d"
WOOD, WOOD_S, WOOD_H, WOOD_O = "#fff8e6", "#e3d6b6", "#ffffff", "#5c3714"
STAKE, STAKE_S, STAKE_O = "#c68a4c", "#a56b33", "#5c3714"
BURLAP, BURLAP_S, BURLAP_H, BURLAP_O = "#d9b77a", "#bb9659", "#f0d9a6", "#6e4a22"
GLASS, GLASS_O = "#bfe6f5", "#3f7c99"
METAL, METAL_S, METAL_H, METAL_O = "#9aa7b3", "#7a8794", "#d0d8df", "#36414d"
POT_WIDTHS = {1: 120, 2: 170, 3: 220}
VENUES = range(1, 6)


def svg(w, h, comment, body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 %d %d" width="%d" height="%d">\n'
            '  <!-- %s -->\n%s\n</svg>\n' % (w, h, w, h, comment, "\n".join(body)))


def outline(colour, width=OUT_W):
    return ('stroke="%s" stroke-width="%.1f" stroke-linejoin="round" stroke-linecap="round"'
            % (colour, width))


# ---- pests ----

def caterpillar(i, n):
    w, h = 84, 44
    body = []
    phase = 2 * math.pi * i / n
    segs = 6
    # Inching: the middle segments hump up and the body stretches and gathers.
    stretch = 1.0 + 0.12 * math.cos(phase)
    pts = []
    for s in range(segs):
        x = 10 + s * 9.0 * stretch
        hump = math.sin(math.pi * s / (segs - 1)) * (6 + 5 * math.sin(phase))
        pts.append((x, 30 - max(0.0, hump)))
    # Contact shadow on the leaf.
    body.append('  <ellipse cx="%.1f" cy="38" rx="%.1f" ry="3.5" fill="#4a2a14" opacity="0.25"/>'
                % ((pts[0][0] + pts[-1][0]) / 2, (pts[-1][0] - pts[0][0]) / 2 + 8))
    for x, y in pts:
        body.append('  <circle cx="%.1f" cy="%.1f" r="7.5" fill="%s" %s/>'
                    % (x, y, CAT, outline(CAT_O)))
    for k, (x, y) in enumerate(pts):
        body.append('  <circle cx="%.1f" cy="%.1f" r="6" fill="%s"/>' % (x, y, CAT))
        body.append('  <path d="M%.1f %.1f a6 6 0 0 0 6.5 -1.5" fill="none" stroke="%s" '
                    'stroke-width="2.2" stroke-linecap="round"/>' % (x - 3, y + 5, CAT_S))
        body.append('  <circle cx="%.1f" cy="%.1f" r="1.8" fill="%s"/>' % (x - 2, y - 3, CAT_H))
        if k % 2 == 1:
            body.append('  <circle cx="%.1f" cy="%.1f" r="1.9" fill="%s"/>' % (x + 1.5, y, CAT_SPOT))
        # Little feet.
        body.append('  <path d="M%.1f %.1f l0 3" %s/>' % (x, y + 7, outline(CAT_O, 2.2)))
    hx, hy = pts[-1][0] + 7, pts[-1][1] - 3
    body.append('  <circle cx="%.1f" cy="%.1f" r="8" fill="%s" %s/>' % (hx, hy, CAT, outline(CAT_O)))
    body.append('  <circle cx="%.1f" cy="%.1f" r="2.6" fill="#ffffff" stroke="%s" '
                'stroke-width="1.2"/>' % (hx + 2.5, hy - 2, CAT_O))
    body.append('  <circle cx="%.1f" cy="%.1f" r="1.3" fill="#222"/>' % (hx + 3.2, hy - 2))
    body.append('  <path d="M%.1f %.1f q2 2 4 0" fill="none" %s/>'
                % (hx + 1, hy + 3.5, outline(CAT_O, 1.6)))
    a = 0.3 * math.sin(phase)
    for dx in (-2.0, 3.0):
        body.append('  <path d="M%.1f %.1f q%.1f -7 %.1f -9" fill="none" %s/>'
                    % (hx + dx, hy - 7, 2 + 4 * a, 4 + dx * 0.4, outline(CAT_O, 1.8)))
    return svg(w, h, "A caterpillar inching along a leaf, frame %d of %d." % (i + 1, n), body)


def bitten_leaf(x, y, angle, size, bite):
    return ('  <g transform="translate(%.1f %.1f) rotate(%.1f) scale(%.2f)">'
            '<path d="M-10 0 Q-3 -8 10 0 Q-3 8 -10 0 Z" fill="%s" %s/>'
            '<path d="M0 0 Q-3 6 -9 0 Z" fill="%s"/>'
            '<path d="M-8 0 L8 0" stroke="%s" stroke-width="1.4" stroke-linecap="round"/>'
            '<circle cx="%.1f" cy="-5" r="3.2" fill="#ffffff" opacity="0"/>'
            '<path d="M%.1f -7 a3 3 0 0 0 5 3" fill="none" stroke="%s" stroke-width="2"/>'
            '</g>' % (x, y, angle, size, LEAF, outline(LEAF_O, 2.4), LEAF_S, LEAF_H,
                      bite, bite - 2, LEAF_O))


def leaves(i, n):
    w, h = 100, 100
    body = []
    # Four bits that drift down in turn, swaying; they loop seamlessly.
    for k in range(4):
        t = ((i / n) + k / 4.0) % 1.0
        x = 20 + k * 20 + 8 * math.sin(2 * math.pi * (t + k * 0.3))
        y = 10 + 78 * t
        angle = 40 * math.sin(2 * math.pi * t * 1.5 + k)
        opacity = min(1.0, 4 * (1 - t), 5 * t)
        body.append('  <g opacity="%.2f">' % opacity)
        body.append(bitten_leaf(x, y, angle, 0.75 + 0.1 * (k % 2), -2 + k))
        body.append('  </g>')
    # Crumbs.
    for k in range(3):
        t = ((i / n) + k / 3.0 + 0.15) % 1.0
        body.append('  <circle cx="%.1f" cy="%.1f" r="2" fill="%s" opacity="%.2f"/>'
                    % (30 + k * 18, 20 + 70 * t, LEAF_S, min(1.0, 3 * (1 - t))))
    return svg(w, h, "Bitten leaf bits drifting down, frame %d of %d." % (i + 1, n), body)


def poison(i, n, critical):
    w, h = 64, 84
    body = []
    phase = i / n
    if critical:
        # Dark fumes curling up over drooping brown spots.
        for k in range(3):
            t = (phase + k / 3.0) % 1.0
            cx = 14 + k * 18 + 5 * math.sin(2 * math.pi * (t + k * 0.2))
            cy = 70 - 58 * t
            r = 7 + 6 * t
            op = 0.75 * min(1.0, 3 * (1 - t), 4 * t)
            body.append('  <circle cx="%.1f" cy="%.1f" r="%.1f" fill="%s" opacity="%.2f" %s/>'
                        % (cx, cy, r, FUME, op, outline(FUME_O, 2)))
            body.append('  <circle cx="%.1f" cy="%.1f" r="%.1f" fill="%s" opacity="%.2f"/>'
                        % (cx - r * 0.35, cy - r * 0.35, r * 0.3, SICK, op))
        for k, (x, y) in enumerate(((12, 62), (32, 70), (50, 60))):
            sag = 2 * math.sin(2 * math.pi * (phase + k * 0.25))
            body.append('  <path d="M%d %.1f q6 -8 12 0 q-2 %.1f -6 %.1f q-4 -%.1f -6 -%.1f Z" '
                        'fill="%s" %s/>' % (x - 6, y, 8 + sag, 8 + sag, 8 + sag, 8 + sag,
                                             "#8a5a2b", outline("#3d230c", 2.4)))
        return svg(w, h, "The disease turned critical, frame %d of %d." % (i + 1, n), body)
    # Sick spots that pulse and violet bubbles rising and popping.
    for k, (x, y, r) in enumerate(((14, 66, 6), (34, 72, 5), (50, 62, 6.5), (24, 52, 4))):
        pulse = 1 + 0.12 * math.sin(2 * math.pi * (phase + k * 0.25))
        body.append('  <circle cx="%d" cy="%d" r="%.1f" fill="%s" %s/>'
                    % (x, y, r * pulse, SPOT, outline(SPOT_O, 2.4)))
        body.append('  <circle cx="%.1f" cy="%.1f" r="%.1f" fill="#e7d77a"/>'
                    % (x - r * 0.3, y - r * 0.3, r * 0.3))
    for k in range(4):
        t = (phase + k / 4.0) % 1.0
        cx = 10 + k * 14 + 4 * math.sin(2 * math.pi * (t * 1.5 + k))
        cy = 64 - 56 * t
        r = 4 + 5 * t
        if t > 0.85:
            # Pop: a ring of four specks.
            for a in range(4):
                ang = math.pi / 2 * a + 0.4
                body.append('  <circle cx="%.1f" cy="%.1f" r="1.6" fill="%s"/>'
                            % (cx + 7 * math.cos(ang), cy + 7 * math.sin(ang), SICK))
            continue
        body.append('  <circle cx="%.1f" cy="%.1f" r="%.1f" fill="%s" %s/>'
                    % (cx, cy, r, SICK, outline(SICK_O, 2)))
        body.append('  <circle cx="%.1f" cy="%.1f" r="%.1f" fill="%s"/>'
                    % (cx - r * 0.35, cy - r * 0.35, r * 0.32, SICK_H))
    return svg(w, h, "The disease on one plant place, frame %d of %d." % (i + 1, n), body)


# ---- protections ----

def fence(n, i):
    w, h = POT_WIDTHS[n] + 24, 74
    body = []
    sway = (0, 1)[i]
    body.append('  <ellipse cx="%.1f" cy="68" rx="%.1f" ry="4" fill="#4a2a14" opacity="0.25"/>'
                % (w / 2, w / 2 - 6))
    # Two rails, then pickets over them.
    for y in (30, 52):
        body.append('  <rect x="4" y="%d" width="%d" height="9" rx="3" fill="%s" %s/>'
                    % (y, w - 8, WOOD_S, outline(WOOD_O)))
    count = max(4, (w - 8) // 22)
    step = (w - 26) / (count - 1)
    for k in range(count):
        x = 5 + k * step
        top = 10 + (k + sway) % 2 * 2
        body.append('  <path d="M%.1f %d L%.1f %d L%.1f %d L%.1f 68 L%.1f 68 Z" fill="%s" %s/>'
                    % (x, top + 6, x + 8, top, x + 16, top + 6, x + 16, x, WOOD, outline(WOOD_O)))
        body.append('  <path d="M%.1f %d L%.1f 64" stroke="%s" stroke-width="3" '
                    'stroke-linecap="round"/>' % (x + 12.5, top + 9, x + 12.5, WOOD_S))
        body.append('  <path d="M%.1f %d L%.1f 50" stroke="%s" stroke-width="2.2" '
                    'stroke-linecap="round"/>' % (x + 4, top + 8, x + 4, WOOD_H))
    return svg(w, h, "A picket fence that keeps the dogs off a pot for %d plants." % n, body)


def cloche(n, front, i):
    pw = POT_WIDTHS[n]
    w, h = pw + 10, 170
    body = []
    cx = w / 2
    rx = pw / 2 - 2
    base = 150
    top = 18
    dome = ('M%.1f %d L%.1f %d Q%.1f %d %.1f %d Q%.1f %d %.1f %d L%.1f %d Z'
            % (cx - rx, base, cx - rx, top + 60, cx - rx, top, cx, top, cx + rx, top,
               cx + rx, top + 60, cx + rx, base))
    if not front:
        body.append('  <path d="%s" fill="%s" fill-opacity="0.28"/>' % (dome, GLASS))
        body.append('  <ellipse cx="%.1f" cy="%d" rx="%.1f" ry="10" fill="none" stroke="%s" '
                    'stroke-width="2.4" stroke-opacity="0.6"/>' % (cx, base, rx, GLASS_O))
        return svg(w, h, "The back of the glass cloche over a pot for %d plants, frame %d."
                   % (n, i + 1), body)
    body.append('  <path d="M%.1f %d L%.1f %d Q%.1f %d %.1f %d Q%.1f %d %.1f %d L%.1f %d" '
                'fill="none" %s/>' % (cx - rx, base, cx - rx, top + 60, cx - rx, top, cx, top,
                                      cx + rx, top, cx + rx, top + 60, cx + rx, base,
                                      outline(GLASS_O)))
    body.append('  <path d="M%.1f %d Q%.1f %d %.1f %d" fill="none" stroke="%s" '
                'stroke-width="%.1f" stroke-opacity="0.9"/>'
                % (cx - rx, base, cx, base + 12, cx + rx, base, GLASS_O, OUT_W))
    # Sheen strip on the upper left that glints in the second frame.
    glint = (0.55, 0.95)[i]
    body.append('  <path d="M%.1f %d Q%.1f %d %.1f %d" fill="none" stroke="#ffffff" '
                'stroke-width="7" stroke-linecap="round" stroke-opacity="%.2f"/>'
                % (cx - rx + 12, base - 30, cx - rx + 12, top + 20, cx - rx * 0.35, top + 10,
                   glint))
    body.append('  <path d="M%.1f %d L%.1f %d" stroke="#ffffff" stroke-width="4" '
                'stroke-linecap="round" stroke-opacity="%.2f"/>'
                % (cx + rx - 12, top + 60, cx + rx - 12, base - 20, glint * 0.6))
    # The knob on top.
    body.append('  <ellipse cx="%.1f" cy="%d" rx="11" ry="7" fill="%s" %s/>'
                % (cx, top - 2, GLASS, outline(GLASS_O)))
    body.append('  <circle cx="%.1f" cy="%d" r="2.5" fill="#ffffff"/>' % (cx - 4, top - 4))
    return svg(w, h, "The front of the glass cloche that keeps the fire off a pot for %d "
               "plants, frame %d." % (n, i + 1), body)


def windbreak(n, i, frames):
    """A garden fleece tied over the plants between two stakes: thin enough to show them."""
    pw = POT_WIDTHS[n]
    w, h = pw + 30, 150
    body = []
    phase = 2 * math.pi * i / frames
    left, right = 9, w - 9
    top, bottom = 22, 128
    wave = 5 * math.sin(phase)
    # The fleece billows to the right in the wind; its hem is gathered at the pot's rim.
    d = ('M%d %d Q%.1f %.1f %d %d L%d %d Q%.1f %.1f %d %d Z'
         % (left, top + 14, w / 2 + wave, top - 14 + wave * 0.6, right, top + 14, right,
            bottom, w / 2 + wave, bottom - 10, left, bottom))
    body.append('  <path d="%s" fill="#ffffff" fill-opacity="0.38" stroke="#8fb7c9" '
                'stroke-width="2.4" stroke-linejoin="round"/>' % d)
    # Folds.
    for k in range(1, 4):
        x = left + (right - left) * k / 4 + wave * 0.5
        body.append('  <path d="M%.1f %d Q%.1f %d %.1f %d" fill="none" stroke="#ffffff" '
                    'stroke-width="3" stroke-opacity="0.7" stroke-linecap="round"/>'
                    % (x, top + 12, x + 4 + wave * 0.4, (top + bottom) / 2, x - 2, bottom - 14))
    # Stakes with twine ties at the hem and the top.
    for x in (left, right):
        body.append('  <rect x="%d" y="%d" width="8" height="%d" rx="3" fill="%s" %s/>'
                    % (x - 4, top + 6, h - top - 10, STAKE, outline(STAKE_O)))
        body.append('  <rect x="%d" y="%d" width="3" height="%d" fill="%s"/>'
                    % (x, top + 10, h - top - 18, STAKE_S))
        for y in (top + 16, bottom - 4):
            body.append('  <path d="M%d %d l10 -3" %s/>' % (x - 5, y, outline("#8a6a3a", 2.4)))
    body.append('  <path d="M%d %d Q%.1f %d %d %d" fill="none" stroke="#8a6a3a" '
                'stroke-width="2.4" stroke-linecap="round"/>'
                % (left + 4, bottom - 4, w / 2, bottom + 4, right - 4, bottom - 4))
    return svg(w, h, "A garden fleece over the plants of a pot for %d plants, frame %d of %d."
               % (n, i + 1, frames), body)


# ---- automation devices ----

# Devices are drawn on a 72 px wide stand with room on the left for what they reach into the
# pot with (hose, mist, blades).
DEVICE_W, DEVICE_REACH = 100, 28


def device_svg(comment, body):
    return svg(DEVICE_W, 120, comment,
               ['  <g transform="translate(%d 0)">' % DEVICE_REACH] + body + ['  </g>'])


def stake_base(body, x=35):
    body.append('  <ellipse cx="%d" cy="114" rx="16" ry="4" fill="#4a2a14" opacity="0.25"/>' % x)
    body.append('  <rect x="%d" y="52" width="8" height="62" rx="3" fill="%s" %s/>'
                % (x - 4, METAL_S, outline(METAL_O)))


def auto_water(i, n):
    body = []
    stake_base(body)
    body.append('  <path d="M30 40 Q10 30 -2 46" fill="none" stroke="%s" stroke-width="7" '
                'stroke-linecap="round"/>' % METAL_O)
    body.append('  <path d="M30 40 Q10 30 -2 46" fill="none" stroke="#4fb0e0" stroke-width="4" '
                'stroke-linecap="round"/>')
    body.append('  <rect x="22" y="18" width="30" height="38" rx="8" fill="#4f9ed8" %s/>'
                % outline("#1d4770"))
    body.append('  <rect x="40" y="22" width="8" height="30" rx="4" fill="#3a7db8"/>')
    body.append('  <rect x="26" y="23" width="5" height="22" rx="2.5" fill="#a6d4f5"/>')
    body.append('  <rect x="30" y="12" width="14" height="8" rx="3" fill="%s" %s/>'
                % (METAL, outline(METAL_O)))
    for k in range(3):
        t = (i / n + k / 3.0) % 1.0
        y = 50 + 40 * t
        body.append('  <path d="M1 %.1f q-3.5 5 0 8 q3.5 -3 0 -8 Z" fill="#6cc6f2" opacity="%.2f" '
                    'stroke="#1d4770" stroke-width="1.4"/>' % (y, min(1.0, 3 * (1 - t))))
    return device_svg("The automatic watering device, frame %d of %d." % (i + 1, n), body)


def auto_harvest(i, n):
    body = []
    stake_base(body)
    a = -20 + 25 * math.sin(2 * math.pi * i / n)
    body.append('  <circle cx="35" cy="50" r="9" fill="#ffd45c" %s/>' % outline("#7a5512"))
    body.append('  <g transform="rotate(%.1f 35 50)">' % a)
    body.append('    <rect x="5" y="45" width="32" height="10" rx="5" fill="#ffd45c" %s/>'
                % outline("#7a5512"))
    body.append('    <path d="M6 50 l-8 -8 M6 50 l-8 8" fill="none" %s/>' % outline(METAL_O, 4))
    body.append('  </g>')
    body.append('  <circle cx="35" cy="50" r="3" fill="#7a5512"/>')
    # A little basket on the stake.
    body.append('  <path d="M22 78 L48 78 L44 96 L26 96 Z" fill="%s" %s/>'
                % (STAKE, outline(STAKE_O)))
    body.append('  <path d="M26 84 L45 84 M27 90 L44 90" stroke="%s" stroke-width="2"/>' % STAKE_S)
    return device_svg("The automatic harvest arm, frame %d of %d." % (i + 1, n), body)


def auto_perfume(i, n):
    body = []
    stake_base(body)
    body.append('  <rect x="22" y="30" width="26" height="30" rx="9" fill="#ff86b6" %s/>'
                % outline("#8f2755"))
    body.append('  <rect x="26" y="35" width="5" height="18" rx="2.5" fill="#ffd0e3"/>')
    body.append('  <rect x="30" y="20" width="10" height="11" rx="2" fill="%s" %s/>'
                % (METAL, outline(METAL_O)))
    body.append('  <path d="M30 24 L18 24" %s/>' % outline(METAL_O, 3))
    t = i / n
    for k in range(3):
        r = 3 + 8 * ((t + k / 3.0) % 1.0)
        op = 0.8 * (1 - (t + k / 3.0) % 1.0)
        body.append('  <circle cx="%.1f" cy="%.1f" r="%.1f" fill="#ffd0e3" opacity="%.2f" '
                    'stroke="#e8639b" stroke-width="1.4"/>' % (16 - 2.2 * r, 24 - r * 0.6, r, op))
    return device_svg("The automatic perfume atomiser, frame %d of %d." % (i + 1, n), body)


def auto_music(i, n):
    body = []
    stake_base(body)
    beat = 1 + 0.08 * (i % 2)
    body.append('  <g transform="translate(35 40) scale(%.2f) translate(-35 -40)">' % beat)
    body.append('    <rect x="18" y="20" width="34" height="40" rx="6" fill="%s" %s/>'
                % (STAKE, outline(STAKE_O)))
    body.append('    <circle cx="35" cy="44" r="10" fill="#3d4350" %s/>' % outline("#22262e", 2.4))
    body.append('    <circle cx="35" cy="44" r="4" fill="%s"/>' % METAL)
    body.append('    <circle cx="35" cy="28" r="3.5" fill="#3d4350"/>')
    body.append('  </g>')
    for k in range(2):
        t = (i / n + k / 2.0) % 1.0
        x, y = 12 - 8 * t, 26 - 18 * t
        body.append('  <g opacity="%.2f"><path d="M%.1f %.1f l0 -12 l7 -3" fill="none" %s/>'
                    '<ellipse cx="%.1f" cy="%.1f" rx="3.6" ry="2.8" fill="#ffd45c" %s/></g>'
                    % (min(1.0, 3 * (1 - t)), x, y, outline("#7a5512", 2.4), x - 3, y,
                       outline("#7a5512", 2)))
    return device_svg("The automatic music speaker, frame %d of %d." % (i + 1, n), body)


def auto_prune(i, n):
    body = []
    stake_base(body)
    opening = 18 * abs(math.sin(math.pi * i / n))
    for sign, colour in ((1, METAL), (-1, METAL_H)):
        body.append('  <g transform="rotate(%.1f 36 46)">' % (sign * opening / 2))
        body.append('    <path d="M36 46 L6 %.1f L8 %.1f Z" fill="%s" %s/>'
                    % (44 - sign * 2, 50 - sign * 2, colour, outline(METAL_O, 2.6)))
        body.append('  </g>')
    body.append('  <circle cx="40" cy="46" r="9" fill="#f25c54" %s/>' % outline("#7d1f1c"))
    body.append('  <circle cx="37" cy="43" r="2.5" fill="#ffb1a9"/>')
    return device_svg("The automatic pruning shears, frame %d of %d." % (i + 1, n), body)


# ---- placements ----

def spec(name, x, y):
    return ('    <specification id="%s">\n        <position_x>%d</position_x>\n'
            '        <position_y>%d</position_y>\n    </specification>' % (name, x, y))


def placements():
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<!-- Pests and disease on a plant (relative to the plant, that is its pot\'s corner),',
           '     the protections on their holders (at the pot\'s corner) and the automation devices',
           '     (relative to the pot), per capacity or variant and venue; written by',
           '     tools/content/hazardgen. -->',
           '<version>']
    out.append(spec("cater", 60, 14))
    out.append(spec("caterleaves", 14, -66))
    out.append(spec("spdisease", 14, -104))
    out.append(spec("spdiseasecritic", 0, -6))
    for n, pw in POT_WIDTHS.items():
        for v in VENUES:
            out.append(spec("secure_plants_dog_%d_venue%d" % (n, v), -12, 100))
            out.append(spec("secure_plants_fire%d_venue%d" % (n, v), -5, -128))
            out.append(spec("secure_plants%d_venue%d" % (n, v), -15, -88))
    for variant, (n, pw) in enumerate(POT_WIDTHS.items()):
        for v in VENUES:
            for base in ("autowater_pot", "autoharvest_pot", "autoperfume_pot", "automusic_pot",
                         "autosicors_pot"):
                out.append(spec("%s%dv%d" % (base, variant, v), pw - 34 - DEVICE_REACH, -22))
    out.append('</version>')
    return "\n".join(out) + "\n"


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    images = os.path.join(root, "content", "images")
    lines = []

    def write(rel, text):
        path = os.path.join(images, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def anim(asset, frametime, loop, frames):
        lines.append("map %s frametime %d loop %s" % (asset, frametime, loop))
        for name, rel, w, h, rx, ry in frames:
            lines.append("frame %s %s %dx%d %d %d" % (name, rel, w, h, rx, ry))

    n = 8
    frames = []
    for i in range(n):
        rel = "events/cater/caterpillar%d.svg" % (i + 1)
        write(rel, caterpillar(i, n))
        frames.append(("main%02d" % (i + 1), rel, 84, 44, 42, 38))
    anim("events/cater/caterpillar", 110, "main", frames)
    frames = []
    for i in range(n):
        rel = "events/cater/leaves%d.svg" % (i + 1)
        write(rel, leaves(i, n))
        # "anim1" is the sequence name: the dot keeps its digit out of the frame number.
        frames.append(("anim1.%02d" % (i + 1), rel, 100, 100, 0, 0))
    anim("events/cater/anim_leaves", 120, "anim1", frames)
    for critical, stem, asset in ((False, "posion", "events/diseases/posion"),
                                  (True, "critic", "events/diseases/diseasecritic")):
        frames = []
        for i in range(n):
            rel = "events/diseases/%s%d.svg" % (stem, i + 1)
            write(rel, poison(i, n, critical))
            frames.append(("main%02d" % (i + 1), rel, 64, 84, 0, 0))
        anim(asset, 130, "main", frames)
    for cap, pw in POT_WIDTHS.items():
        frames = []
        for i in range(2):
            rel = "events/dog/protection%d_%d.svg" % (cap, i + 1)
            write(rel, fence(cap, i))
            frames.append(("main%02d" % (i + 1), rel, pw + 24, 74, 0, 0))
        anim("events/dog/protection%d" % cap, 400, "main", frames)
        for front, suffix in ((False, ""), (True, "f")):
            frames = []
            for i in range(2):
                rel = "events/fire/protection%d%s_%d.svg" % (cap, suffix, i + 1)
                write(rel, cloche(cap, front, i))
                frames.append(("main%02d" % (i + 1), rel, pw + 10, 170, 0, 0))
            anim("events/fire/protection%d%s" % (cap, suffix), 500, "main", frames)
        frames = []
        for i in range(6):
            rel = "events/wind/secure%d_%d.svg" % (cap, i + 1)
            write(rel, windbreak(cap, i, 6))
            frames.append(("main%02d" % (i + 1), rel, pw + 30, 150, 0, 0))
        anim("events/wind/secure%d" % cap, 90, "main", frames)
    for kind, draw in (("water", auto_water), ("harvest", auto_harvest),
                       ("perfume", auto_perfume), ("music", auto_music), ("prune", auto_prune)):
        frames = []
        for i in range(6):
            rel = "mapitems/pots/auto_%s%d.svg" % (kind, i + 1)
            write(rel, draw(i, 6))
            frames.append(("main%02d" % (i + 1), rel, DEVICE_W, 120, 0, 0))
        anim("mapitems/pots/auto_%s" % kind, 120, "main", frames)
    with open(os.path.join(root, "assets", "placements", "hazards.xml"), "w") as f:
        f.write(placements())
    print("\n".join(lines))


if __name__ == "__main__":
    main()
