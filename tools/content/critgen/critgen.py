#!/usr/bin/env python3
"""critgen: draws the level's disasters and critters at their game size.

    critgen.py <content/images folder>

The dog (events/dog/*.svg, 112x84, foot centre at 56,80) faces right; its legs and tail are posed
per frame: "bark" (16 frames, the big woof on frame 14, the frame the game plays the bark on),
then the gallop "run" (8 frames) and the same gallop tilted up ("runup") and down ("rundown").
The ant (events/ant/*.svg, 22x14) walks in three frames. A fire spot (events/fire/*.svg, 64x84,
foot at 32,80) flickers in six frames; the two ember patches (events/bras1, events/bras2) glow
and throw sparks in four. The bird (mapitems/bird.svg, 48x36) flies to the bird house, and
mapitems/radioh.svg is the radio's glow. Flat shapes, one outline weight, light from the upper
left (content/README.md). Rerun after a change and commit the output.
"""
import math
import os
import sys

# Dog: tan coat, darker ears and patches, the wood outline of the shared palette.
COAT, COAT_S, COAT_H, COAT_O = "#e0a865", "#c0843f", "#f6d2a0", "#5c3714"
EAR = "#8a5426"
NOSE = "#3a2210"
COLLAR, COLLAR_O = "#f25c54", "#7d1f1c"
TONGUE = "#ff86b6"
# Ants: dark red-brown.
ANT, ANT_H, ANT_O = "#7a3318", "#b5572c", "#2e1206"
# Fire: red, orange, gold; the scorched grass under it.
FIRE_R, FIRE_O, FIRE_Y, FIRE_W = "#e8452f", "#f29c38", "#ffd45c", "#fff0b3"
SCORCH = "#3a2a1a"
COAL, COAL_O = "#4a2a14", "#24140a"
# Bird: the glazed blue of the shared palette, orange beak.
BIRD, BIRD_S, BIRD_H, BIRD_O = "#4f9ed8", "#3a7db8", "#a6d4f5", "#1d4770"
BEAK = "#f29c38"


def svg(w, h, comment, body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'
            '  <!-- %s -->\n%s\n</svg>\n' % (w, h, w, h, comment, "\n".join(body)))


def limb(x0, y0, angle, length, width=5.0):
    """A leg from the hip down, swung by angle degrees (positive: forward)."""
    a = math.radians(angle)
    x1 = x0 + length * math.sin(a)
    y1 = y0 + length * math.cos(a)
    return ('  <path d="M%.1f %.1f L%.1f %.1f" stroke="%s" stroke-width="%.1f" '
            'stroke-linecap="round"/>\n'
            '  <path d="M%.1f %.1f L%.1f %.1f" stroke="%s" stroke-width="%.1f" '
            'stroke-linecap="round"/>' % (x0, y0, x1, y1, COAT_O, width + 6, x0, y0, x1, y1,
                                           COAT, width))


def dog(legs, bob, tail, head_dy, mouth, woof):
    """One dog picture: legs = (front near, front far, back near, back far) angles."""
    body = ['  <ellipse cx="56" cy="81" rx="30" ry="3.5" fill="#4a2a14" opacity="0.25"/>',
            '  <g transform="translate(0 %.1f)">' % bob]
    # Far legs first, a shade darker, then the tail.
    fn, ff, bn, bf = legs
    body.append(limb(76, 52, ff, 22).replace(COAT + '"', COAT_S + '"'))
    body.append(limb(36, 52, bf, 22).replace(COAT + '"', COAT_S + '"'))
    tx = 24 - 14 * math.sin(math.radians(tail))
    ty = 30 - 14 * math.cos(math.radians(tail))
    body.append('  <path d="M28 44 Q20 38 %.1f %.1f" fill="none" stroke="%s" stroke-width="10" '
                'stroke-linecap="round"/>' % (tx, ty, COAT_O))
    body.append('  <path d="M28 44 Q20 38 %.1f %.1f" fill="none" stroke="%s" stroke-width="4" '
                'stroke-linecap="round"/>' % (tx, ty, COAT))
    # Body: base, one shadow on the lower right, one highlight on the upper left.
    body.append('  <ellipse cx="56" cy="48" rx="30" ry="15" fill="%s"/>' % COAT)
    body.append('  <path d="M34 56 Q56 66 84 52 Q84 60 70 62 Q50 66 34 56 Z" fill="%s"/>'
                % COAT_S)
    body.append('  <path d="M38 40 Q50 35 62 36" fill="none" stroke="%s" stroke-width="3.5" '
                'stroke-linecap="round"/>' % COAT_H)
    body.append('  <ellipse cx="48" cy="44" rx="9" ry="6" fill="%s" opacity="0.8"/>' % EAR)
    body.append('  <ellipse cx="56" cy="48" rx="30" ry="15" fill="none" stroke="%s" '
                'stroke-width="3"/>' % COAT_O)
    # Near legs over the body.
    body.append(limb(78, 54, fn, 22))
    body.append(limb(38, 54, bn, 22))
    # Head with snout, ear, eye, collar; the mouth opens for a bark.
    hy = 30 + head_dy
    body.append('  <path d="M78 %.1f L86 %.1f" stroke="%s" stroke-width="7" '
                'stroke-linecap="round"/>' % (hy + 16, hy + 18, COLLAR_O))
    body.append('  <path d="M78 %.1f L86 %.1f" stroke="%s" stroke-width="3.5" '
                'stroke-linecap="round"/>' % (hy + 16, hy + 18, COLLAR))
    body.append('  <circle cx="86" cy="%.1f" r="13" fill="%s" stroke="%s" stroke-width="3"/>'
                % (hy, COAT, COAT_O))
    jaw = 2 + 7 * mouth
    if mouth > 0:
        body.append('  <path d="M92 %.1f L106 %.1f L104 %.1f L93 %.1f Z" fill="%s" stroke="%s" '
                    'stroke-width="2.5" stroke-linejoin="round"/>'
                    % (hy + 5, hy + 4 + jaw, hy + 8 + jaw, hy + 9, TONGUE, COAT_O))
    body.append('  <path d="M92 %.1f Q104 %.1f 108 %.1f Q108 %.1f 96 %.1f Z" fill="%s" '
                'stroke="%s" stroke-width="3" stroke-linejoin="round"/>'
                % (hy - 4, hy - 5, hy + 1, hy + 5, hy + 6, COAT, COAT_O))
    body.append('  <circle cx="107" cy="%.1f" r="3" fill="%s"/>' % (hy, NOSE))
    body.append('  <circle cx="88" cy="%.1f" r="2.4" fill="%s"/>' % (hy - 4, NOSE))
    body.append('  <circle cx="88.8" cy="%.1f" r="0.8" fill="#ffffff"/>' % (hy - 4.8))
    body.append('  <path d="M80 %.1f Q72 %.1f 76 %.1f Q82 %.1f 84 %.1f Z" fill="%s" '
                'stroke="%s" stroke-width="2.5" stroke-linejoin="round"/>'
                % (hy - 10, hy - 2, hy + 8, hy + 4, hy - 8, EAR, COAT_O))
    body.append('  <path d="M80 %.1f Q83 %.1f 88 %.1f" fill="none" stroke="%s" '
                'stroke-width="2.5" stroke-linecap="round"/>' % (hy - 9, hy - 12, hy - 11, COAT_H))
    body.append('  </g>')
    if woof > 0:
        # Bark lines in front of the mouth.
        for k, (dy, r) in enumerate([(-10, 0.8), (2, 1.0), (14, 0.8)]):
            x0 = 100 + 4 * woof
            body.append('  <path d="M%.1f %.1f L%.1f %.1f" stroke="%s" stroke-width="3" '
                        'stroke-linecap="round" opacity="%.2f"/>'
                        % (x0, hy + dy * r + bob, x0 + 8 * woof, hy + dy * 1.5 * r + bob,
                           COAT_O, min(1.0, woof)))
    return body


def dog_frames():
    frames = []
    # Bark: the dog stands, wags, lowers its head, then barks on frames 12 to 15 (biggest on 14).
    for i in range(16):
        wag = 25 * math.sin(i * math.pi / 2.0)
        mouth = {12: 0.4, 13: 0.8, 14: 1.0, 15: 0.5}.get(i, 0.0)
        woof = {13: 0.6, 14: 1.0, 15: 0.7}.get(i, 0.0)
        head = 2.0 * math.sin(i * math.pi / 8.0) - (3.0 if i in (13, 14) else 0.0)
        legs = (4, -2, -4, 2)
        frames.append(("bark%02d" % (i + 1),
                       svg(112, 84, "The dog barking, frame %d of 16." % (i + 1),
                           dog(legs, 0.0, wag, head, mouth, woof))))
    # Gallop: front and back pairs swing against each other, the body bobs.
    for name, tilt in (("run", 0), ("runup", -12), ("rundown", 12)):
        for i in range(8):
            p = i * 2 * math.pi / 8
            legs = (40 * math.sin(p), 40 * math.sin(p + 0.5), -40 * math.sin(p + 0.3),
                    -40 * math.sin(p + 0.8))
            body = dog(legs, -3 * abs(math.sin(p)), 30 + 20 * math.sin(p), 0, 0.3, 0)
            if tilt:
                body = ['  <g transform="rotate(%d 56 56)">' % tilt] + body + ['  </g>']
            frames.append(("%s%02d" % (name, i + 1),
                           svg(112, 84, "The dog running (%s), frame %d of 8." % (name, i + 1),
                               body)))
    return frames


def ant_frame(i):
    body = []
    swing = [-1, 0, 1][i]
    for k, x in enumerate((8, 11, 14)):
        s = swing if k % 2 == 0 else -swing
        body.append('  <path d="M%d 8 L%.1f 13 M%d 8 L%.1f 3" stroke="%s" stroke-width="1.6" '
                    'stroke-linecap="round"/>' % (x, x + 2.5 * s, x, x - 2.5 * s, ANT_O))
    body.append('  <ellipse cx="6" cy="8" rx="4.5" ry="3.5" fill="%s" stroke="%s" '
                'stroke-width="1.5"/>' % (ANT, ANT_O))
    body.append('  <circle cx="11.5" cy="8" r="2.6" fill="%s" stroke="%s" stroke-width="1.5"/>'
                % (ANT, ANT_O))
    body.append('  <circle cx="16.5" cy="7.5" r="3" fill="%s" stroke="%s" stroke-width="1.5"/>'
                % (ANT, ANT_O))
    body.append('  <path d="M18 5 Q20 1 22 2 M17 5 Q18 1 20 0.5" fill="none" stroke="%s" '
                'stroke-width="1.2" stroke-linecap="round"/>' % ANT_O)
    body.append('  <circle cx="5" cy="6.6" r="1.2" fill="%s"/>' % ANT_H)
    return svg(22, 14, "An ant walking, frame %d of 3." % (i + 1), body)


def flame(cx, base, w, h, lean, fill):
    return ('  <path d="M%.1f %.1f Q%.1f %.1f %.1f %.1f Q%.1f %.1f %.1f %.1f Z" fill="%s"/>'
            % (cx - w, base, cx - w * 1.1 + lean * 0.4, base - h * 0.55, cx + lean, base - h,
               cx + w * 1.1 + lean * 0.4, base - h * 0.55, cx + w, base, fill))


def fire_frame(i):
    t = i * 2 * math.pi / 6
    body = ['  <ellipse cx="32" cy="79" rx="26" ry="5" fill="%s" opacity="0.55"/>' % SCORCH]
    # Outer red, orange, gold, then the white-hot heart; each layer flickers on its own beat.
    layers = [(FIRE_R, 20, 70, 0.0), (FIRE_O, 15, 56, 1.3), (FIRE_Y, 10, 38, 2.1),
              (FIRE_W, 5, 20, 2.9)]
    for fill, w, h, ph in layers:
        hh = h * (0.88 + 0.12 * math.sin(t + ph))
        lean = 5 * math.sin(t * 2 + ph)
        body.append(flame(32, 78, w, hh, lean, fill))
    # Two side tongues.
    body.append(flame(18, 78, 6, 26 + 6 * math.sin(t + 1), -4, FIRE_O))
    body.append(flame(46, 78, 6, 24 + 6 * math.sin(t + 2.4), 4, FIRE_O))
    body.append('  <path d="M12 78 Q32 70 52 78" fill="none" stroke="#7d1f1c" stroke-width="3" '
                'stroke-linecap="round"/>')
    # A spark leaving the top.
    sy = 18 - 14 * ((i % 3) / 3.0)
    body.append('  <circle cx="%.1f" cy="%.1f" r="2" fill="%s"/>' % (36 + 6 * math.sin(t), sy,
                                                                      FIRE_Y))
    return svg(64, 84, "A fire spot, frame %d of 6." % (i + 1), body)


def embers_frame(i, w, h, stones, seed):
    body = ['  <ellipse cx="%.1f" cy="%.1f" rx="%.1f" ry="4" fill="%s" opacity="0.5"/>'
            % (w / 2, h - 5, w / 2 - 2, SCORCH)]
    for k, (x, y, r) in enumerate(stones):
        glow = 0.5 + 0.5 * math.sin(i * math.pi / 2 + k * seed)
        body.append('  <ellipse cx="%.1f" cy="%.1f" rx="%.1f" ry="%.1f" fill="%s" stroke="%s" '
                    'stroke-width="2.5"/>' % (x, y, r, r * 0.7, COAL, COAL_O))
        body.append('  <ellipse cx="%.1f" cy="%.1f" rx="%.1f" ry="%.1f" fill="%s" '
                    'opacity="%.2f"/>' % (x - 1, y - 1, r * 0.6, r * 0.38, FIRE_O,
                                          0.5 + 0.5 * glow))
        body.append('  <circle cx="%.1f" cy="%.1f" r="%.1f" fill="%s" opacity="%.2f"/>'
                    % (x - 1.5, y - 1.5, r * 0.25, FIRE_Y, glow))
    for k in range(3):
        p = ((i + k * 1.3) % 4) / 4.0
        body.append('  <circle cx="%.1f" cy="%.1f" r="1.6" fill="%s" opacity="%.2f"/>'
                    % (w * (0.3 + 0.2 * k) + 3 * math.sin(p * 6), h - 10 - 14 * p, FIRE_Y,
                       1.0 - p))
    return svg(int(w), int(h), "Glowing embers, frame %d of 4." % (i + 1), body)


def bird():
    body = [
        # Tail, body, wing raised, head, beak, eye.
        '  <path d="M8 20 L1 14 L2 24 Z" fill="%s" stroke="%s" stroke-width="2.5" '
        'stroke-linejoin="round"/>' % (BIRD_S, BIRD_O),
        '  <ellipse cx="20" cy="22" rx="14" ry="9" fill="%s"/>' % BIRD,
        '  <path d="M10 27 Q22 34 33 24 Q30 31 20 31 Q13 31 10 27 Z" fill="%s"/>' % BIRD_S,
        '  <ellipse cx="20" cy="22" rx="14" ry="9" fill="none" stroke="%s" stroke-width="2.5"/>'
        % BIRD_O,
        '  <path d="M14 20 Q18 4 30 2 Q26 12 24 20 Z" fill="%s" stroke="%s" stroke-width="2.5" '
        'stroke-linejoin="round"/>' % (BIRD_H, BIRD_O),
        '  <circle cx="35" cy="15" r="8" fill="%s" stroke="%s" stroke-width="2.5"/>'
        % (BIRD, BIRD_O),
        '  <path d="M42 13 L48 16 L42 18 Z" fill="%s" stroke="#7a3f0c" stroke-width="1.8" '
        'stroke-linejoin="round"/>' % BEAK,
        '  <circle cx="37" cy="13" r="1.8" fill="%s"/>' % BIRD_O,
        '  <path d="M31 11 Q33 9 36 9" fill="none" stroke="%s" stroke-width="1.8" '
        'stroke-linecap="round"/>' % BIRD_H,
        '  <ellipse cx="28" cy="24" rx="4" ry="2.5" fill="#ffd0e3"/>',
    ]
    return svg(48, 36, "The bird that visits the bird house, facing right.", body)


def radio_glow(radio_svg):
    """The radio itself inside its gold halo: shown while the gardener is on her way to it and
    pulsed over it while it waits to be switched on."""
    shape = ('<rect x="6" y="20" width="68" height="40" rx="10"/>'
             '<path d="M22 22 L52 4"/>')
    inner = radio_svg[radio_svg.index(">", radio_svg.index("<svg")) + 1:radio_svg.rindex("</svg>")]
    inner = "\n".join(l for l in inner.strip().splitlines() if "<!--" not in l)
    return svg(80, 66, "The radio in its halo: waiting to be switched on, or chosen.", [
        '  <g fill="none" stroke="#fff3a0" stroke-width="9" stroke-linejoin="round" '
        'stroke-linecap="round" opacity="0.75">%s</g>' % shape,
        inner,
        '  <g fill="none" stroke="#ffd140" stroke-width="2.5" stroke-linejoin="round" '
        'stroke-linecap="round" opacity="0.9">%s</g>' % shape,
    ])


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as out:
        out.write(text)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    for name, text in dog_frames():
        write(root, "events/dog/%s.svg" % name, text)
    for i in range(3):
        write(root, "events/ant/main%02d.svg" % (i + 1), ant_frame(i))
    for i in range(6):
        write(root, "events/fire/main%02d.svg" % (i + 1), fire_frame(i))
    for i in range(4):
        write(root, "events/bras1/main%02d.svg" % (i + 1),
              embers_frame(i, 52, 30, [(12, 22, 7), (26, 20, 9), (40, 23, 6)], 1.7))
        write(root, "events/bras2/main%02d.svg" % (i + 1),
              embers_frame(i, 40, 28, [(13, 20, 7), (27, 21, 6)], 2.3))
    write(root, "mapitems/bird.svg", bird())
    with open(os.path.join(root, "mapitems", "radio.svg")) as radio:
        write(root, "mapitems/radioh.svg", radio_glow(radio.read()))


if __name__ == "__main__":
    main()
