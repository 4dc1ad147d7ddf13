#!/usr/bin/env python3
"""marengen: draws the gardener Maren's animation frames as SVG.

    marengen.py <out folder> <images.txt section file>
    marengen.py --placements <assets/placements/maren.xml> -


Maren is a parametric figure (content/README.md, "How a person is drawn"): a round head, a
ponytail, a shirt under her leaf-green apron, and arms and legs as rounded two-part limbs posed
per frame by joint angles. Each sequence of "playermaren/maren.xml" is a list of poses; the
script writes one SVG per frame (110x180, feet at (55, 178)) and the "frame" lines that list them
under the map in content/images.txt. Rerun it after changing a pose and commit its output.
"""
import math
import os
import sys

W, H = 110, 180
OUT = "#5a3418"  # outline: darkest tone of her hair and skin
SKIN, SKIN_S = "#ffd3b0", "#f0b48e"
HAIR, HAIR_S, HAIR_H = "#c8562a", "#a5411d", "#e98a55"
SHIRT, SHIRT_S = "#fff3c9", "#ecd89a"
APRON, APRON_S, APRON_H, APRON_O = "#6cc13f", "#4d9a2e", "#b4ec7e", "#285418"
TROUSERS, TROUSERS_S = "#4f7fb8", "#3b6597"
SHOE = "#8a4b24"
CHEEK = "#ff86b6"

SHOULDER_Y, HIP_Y = 66, 112
UPPER_ARM, FOREARM = 22, 20
THIGH, SHIN = 31, 31


def pt(x, y):
    return f"{x:.1f} {y:.1f}"


def limb(x, y, a1, a2, l1, l2, width, colour, squash=1.0):
    """Two-part limb from (x, y): angles in degrees from straight down, positive towards +x.
    squash scales the sideways reach (foreshortening in the three-quarter views)."""
    r1 = math.radians(a1)
    ex, ey = x + math.sin(r1) * l1 * squash, y + math.cos(r1) * l1
    r2 = math.radians(a1 + a2)
    hx, hy = ex + math.sin(r2) * l2 * squash, ey + math.cos(r2) * l2
    d = f"M{pt(x, y)} L{pt(ex, ey)} L{pt(hx, hy)}"
    svg = (f'<path d="{d}" fill="none" stroke="{OUT}" stroke-width="{width + 6}" '
           f'stroke-linecap="round" stroke-linejoin="round"/>'
           f'<path d="{d}" fill="none" stroke="{colour}" stroke-width="{width}" '
           f'stroke-linecap="round" stroke-linejoin="round"/>')
    return svg, (hx, hy)


def mitten(x, y, r=5.2):
    return f'<circle cx="{x:.1f}" cy="{y:.1f}" r="{r}" fill="{SKIN}" stroke="{OUT}" stroke-width="3"/>'


def shoe(x, y, facing):
    dx = 4 * facing
    return (f'<ellipse cx="{x + dx:.1f}" cy="{y + 1:.1f}" rx="{8 if facing else 7}" ry="4.5" '
            f'fill="{SHOE}" stroke="{OUT}" stroke-width="3"/>')


def leg(x, hip_angle, knee, facing, squash, lift=0.0):
    svg, (fx, fy) = limb(x, HIP_Y - lift, hip_angle, -knee if facing >= 0 else knee, THIGH, SHIN,
                         10, TROUSERS, squash)
    return svg + shoe(fx, fy, facing)


HANDS = []  # hand end points of the figure drawn last, in drawing order


def arm(x, shoulder, elbow, squash=1.0, y=SHOULDER_Y):
    svg, (hx, hy) = limb(x, y, shoulder, elbow, UPPER_ARM, FOREARM, 8, SHIRT, squash)
    HANDS.append((x, hx, hy))
    return svg + mitten(hx, hy)


def head_front(cx, cy, face, tilt):
    g = [f'<g transform="rotate({tilt:.1f} {cx:.1f} {cy + 14:.1f})">']
    # Ponytail peeking out behind, then the head.
    g.append(f'<path d="M{pt(cx + 14, cy - 10)} Q{pt(cx + 34, cy - 4)} {pt(cx + 26, cy + 20)} '
             f'Q{pt(cx + 20, cy + 6)} {pt(cx + 12, cy + 2)} Z" fill="{HAIR}" stroke="{OUT}" '
             f'stroke-width="3" stroke-linejoin="round"/>')
    g.append(f'<circle cx="{cx}" cy="{cy}" r="20" fill="{SKIN}" stroke="{OUT}" stroke-width="3"/>')
    g.append(f'<path d="M{pt(cx + 6, cy + 6)} Q{pt(cx + 17, cy + 4)} {pt(cx + 17, cy - 6)} '
             f'Q{pt(cx + 19, cy + 12)} {pt(cx + 6, cy + 16)} Z" fill="{SKIN_S}"/>')
    # Fringe and crown: one big shape with one highlight.
    g.append(f'<path d="M{pt(cx - 21, cy + 2)} Q{pt(cx - 24, cy - 24)} {pt(cx, cy - 23)} '
             f'Q{pt(cx + 24, cy - 24)} {pt(cx + 21, cy + 2)} Q{pt(cx + 14, cy - 10)} '
             f'{pt(cx + 2, cy - 8)} Q{pt(cx - 8, cy - 4)} {pt(cx - 12, cy - 12)} '
             f'Q{pt(cx - 16, cy - 4)} {pt(cx - 21, cy + 2)} Z" fill="{HAIR}" stroke="{OUT}" '
             f'stroke-width="3" stroke-linejoin="round"/>')
    g.append(f'<path d="M{pt(cx - 13, cy - 16)} Q{pt(cx - 6, cy - 21)} {pt(cx + 3, cy - 19)}" '
             f'fill="none" stroke="{HAIR_H}" stroke-width="3" stroke-linecap="round"/>')
    # A flower clip in the hair: her mark.
    g.append(f'<circle cx="{cx + 15:.1f}" cy="{cy - 15:.1f}" r="4.2" fill="#ff86b6" '
             f'stroke="#8f2755" stroke-width="2"/><circle cx="{cx + 15:.1f}" cy="{cy - 15:.1f}" '
             f'r="1.6" fill="#ffd140"/>')
    g.append(face_svg(cx, cy, face))
    g.append("</g>")
    return "".join(g)


def face_svg(cx, cy, face):
    eyes, mouth, brows = face.get("eyes", "open"), face.get("mouth", "smile"), face.get("brows")
    s = []
    ex = 7.5
    if eyes == "open":
        for x in (cx - ex, cx + ex):
            s.append(f'<ellipse cx="{x:.1f}" cy="{cy + 2:.1f}" rx="2.6" ry="3.2" fill="#2e2a4a"/>'
                     f'<circle cx="{x - 0.9:.1f}" cy="{cy + 0.8:.1f}" r="1" fill="#fff"/>')
    elif eyes == "closed":
        for x in (cx - ex, cx + ex):
            s.append(f'<path d="M{pt(x - 3.5, cy + 2)} Q{pt(x, cy + 5)} {pt(x + 3.5, cy + 2)}" '
                     f'fill="none" stroke="#2e2a4a" stroke-width="2" stroke-linecap="round"/>')
    elif eyes == "happy":
        for x in (cx - ex, cx + ex):
            s.append(f'<path d="M{pt(x - 3.5, cy + 3)} Q{pt(x, cy - 2)} {pt(x + 3.5, cy + 3)}" '
                     f'fill="none" stroke="#2e2a4a" stroke-width="2.2" stroke-linecap="round"/>')
    if brows == "angry":
        s.append(f'<path d="M{pt(cx - 12, cy - 6)} L{pt(cx - 4, cy - 3)} M{pt(cx + 12, cy - 6)} '
                 f'L{pt(cx + 4, cy - 3)}" stroke="{HAIR_S}" stroke-width="2.4" '
                 f'stroke-linecap="round"/>')
    elif brows == "worried":
        s.append(f'<path d="M{pt(cx - 12, cy - 3)} L{pt(cx - 4, cy - 6)} M{pt(cx + 12, cy - 3)} '
                 f'L{pt(cx + 4, cy - 6)}" stroke="{HAIR_S}" stroke-width="2.2" '
                 f'stroke-linecap="round"/>')
    blush = 0.85 if face.get("blush") else 0.55
    s.append(f'<circle cx="{cx - 12:.1f}" cy="{cy + 9:.1f}" r="3.4" fill="{CHEEK}" '
             f'fill-opacity="{blush}"/><circle cx="{cx + 12:.1f}" cy="{cy + 9:.1f}" r="3.4" '
             f'fill="{CHEEK}" fill-opacity="{blush}"/>')
    my = cy + 11
    if mouth == "smile":
        s.append(f'<path d="M{pt(cx - 4.5, my - 1)} Q{pt(cx, my + 3.5)} {pt(cx + 4.5, my - 1)}" '
                 f'fill="none" stroke="#8a2f1d" stroke-width="2" stroke-linecap="round"/>')
    elif mouth == "open":
        s.append(f'<path d="M{pt(cx - 5, my - 1.5)} Q{pt(cx, my + 6)} {pt(cx + 5, my - 1.5)} Z" '
                 f'fill="#8a2f1d" stroke="#8a2f1d" stroke-width="1.5" stroke-linejoin="round"/>'
                 f'<path d="M{pt(cx - 2.5, my + 2.5)} Q{pt(cx, my + 1.2)} {pt(cx + 2.5, my + 2.5)}" '
                 f'fill="#ff8a8a"/>')
    elif mouth == "o":
        s.append(f'<ellipse cx="{cx:.1f}" cy="{my + 1:.1f}" rx="2.6" ry="3.2" fill="#8a2f1d"/>')
    elif mouth == "frown":
        s.append(f'<path d="M{pt(cx - 4.5, my + 2.5)} Q{pt(cx, my - 2)} {pt(cx + 4.5, my + 2.5)}" '
                 f'fill="none" stroke="#8a2f1d" stroke-width="2" stroke-linecap="round"/>')
    elif mouth == "flat":
        s.append(f'<path d="M{pt(cx - 4, my + 1)} L{pt(cx + 4, my + 1)}" stroke="#8a2f1d" '
                 f'stroke-width="2" stroke-linecap="round"/>')
    if face.get("steam"):
        s.append(f'<path d="M{pt(cx + 22, cy - 22)} q4 -4 0 -8 q-4 -4 0 -8 M{pt(cx - 22, cy - 22)} '
                 f'q-4 -4 0 -8 q4 -4 0 -8" fill="none" stroke="#f25c54" stroke-width="2.4" '
                 f'stroke-linecap="round"/>')
    return "".join(s)


def head_side(cx, cy, tilt):
    """Profile facing right."""
    g = [f'<g transform="rotate({tilt:.1f} {cx:.1f} {cy + 14:.1f})">']
    g.append(f'<path d="M{pt(cx - 14, cy - 10)} Q{pt(cx - 38, cy - 6)} {pt(cx - 30, cy + 22)} '
             f'Q{pt(cx - 24, cy + 6)} {pt(cx - 14, cy + 2)} Z" fill="{HAIR}" stroke="{OUT}" '
             f'stroke-width="3" stroke-linejoin="round"/>')
    g.append(f'<circle cx="{cx}" cy="{cy}" r="20" fill="{SKIN}" stroke="{OUT}" stroke-width="3"/>')
    g.append(f'<path d="M{pt(cx + 18, cy)} q4 2 1 5" fill="{SKIN}" stroke="{OUT}" '
             f'stroke-width="2.4" stroke-linecap="round"/>')
    g.append(f'<path d="M{pt(cx - 20, cy + 6)} Q{pt(cx - 26, cy - 24)} {pt(cx + 2, cy - 22)} '
             f'Q{pt(cx + 22, cy - 20)} {pt(cx + 20, cy - 4)} Q{pt(cx + 12, cy - 12)} '
             f'{pt(cx + 2, cy - 10)} Q{pt(cx - 6, cy - 4)} {pt(cx - 4, cy + 8)} '
             f'Q{pt(cx - 12, cy + 4)} {pt(cx - 20, cy + 6)} Z" fill="{HAIR}" stroke="{OUT}" '
             f'stroke-width="3" stroke-linejoin="round"/>')
    g.append(f'<path d="M{pt(cx - 10, cy - 15)} Q{pt(cx - 2, cy - 20)} {pt(cx + 8, cy - 17)}" '
             f'fill="none" stroke="{HAIR_H}" stroke-width="3" stroke-linecap="round"/>')
    g.append(f'<circle cx="{cx - 6:.1f}" cy="{cy - 16:.1f}" r="4.2" fill="#ff86b6" stroke="#8f2755" '
             f'stroke-width="2"/><circle cx="{cx - 6:.1f}" cy="{cy - 16:.1f}" r="1.6" fill="#ffd140"/>')
    g.append(f'<ellipse cx="{cx + 10:.1f}" cy="{cy + 2:.1f}" rx="2.4" ry="3.2" fill="#2e2a4a"/>'
             f'<circle cx="{cx + 9.2:.1f}" cy="{cy + 0.8:.1f}" r="1" fill="#fff"/>')
    g.append(f'<circle cx="{cx + 8:.1f}" cy="{cy + 10:.1f}" r="3.2" fill="{CHEEK}" fill-opacity="0.55"/>')
    g.append(f'<path d="M{pt(cx + 12, cy + 12)} Q{pt(cx + 15, cy + 14)} {pt(cx + 17, cy + 11)}" '
             f'fill="none" stroke="#8a2f1d" stroke-width="2" stroke-linecap="round"/>')
    g.append("</g>")
    return "".join(g)


def head_back(cx, cy, tilt):
    g = [f'<g transform="rotate({tilt:.1f} {cx:.1f} {cy + 14:.1f})">']
    g.append(f'<circle cx="{cx}" cy="{cy}" r="20" fill="{HAIR}" stroke="{OUT}" stroke-width="3"/>')
    g.append(f'<path d="M{pt(cx + 4, cy + 16)} Q{pt(cx + 18, cy + 8)} {pt(cx + 18, cy - 6)}" '
             f'fill="none" stroke="{HAIR_S}" stroke-width="4" stroke-linecap="round"/>')
    g.append(f'<path d="M{pt(cx - 12, cy - 12)} Q{pt(cx - 4, cy - 18)} {pt(cx + 6, cy - 16)}" '
             f'fill="none" stroke="{HAIR_H}" stroke-width="3" stroke-linecap="round"/>')
    # Ponytail hanging down her back, swinging.
    g.append(f'<path d="M{pt(cx - 5, cy + 4)} Q{pt(cx - 12, cy + 26)} {pt(cx - 2, cy + 36)} '
             f'Q{pt(cx + 8, cy + 24)} {pt(cx + 5, cy + 4)} Z" fill="{HAIR}" stroke="{OUT}" '
             f'stroke-width="3" stroke-linejoin="round"/>')
    g.append(f'<circle cx="{cx:.1f}" cy="{cy + 3:.1f}" r="4.2" fill="#ff86b6" stroke="#8f2755" '
             f'stroke-width="2"/>')
    g.append("</g>")
    return "".join(g)


def torso(cx, view, bob, lean):
    top, bottom = SHOULDER_Y - 8 + bob, HIP_Y + 6 + bob
    hw = 17 if view != "side" else 13
    s = [f'<g transform="rotate({lean:.1f} {cx:.1f} {bottom:.1f})">']
    s.append(f'<rect x="{cx - hw:.1f}" y="{top:.1f}" width="{2 * hw}" height="{bottom - top:.1f}" '
             f'rx="11" fill="{SHIRT}" stroke="{OUT}" stroke-width="3"/>')
    s.append(f'<path d="M{pt(cx + hw - 8, top + 4)} Q{pt(cx + hw - 1, top + 8)} '
             f'{pt(cx + hw - 1, top + 22)} L{pt(cx + hw - 1, bottom - 6)} '
             f'Q{pt(cx + hw - 5, bottom - 2)} {pt(cx + hw - 9, bottom - 2)} Z" fill="{SHIRT_S}"/>')
    if view == "back":
        # Apron strings crossed on her back, a bow at the waist.
        s.append(f'<path d="M{pt(cx - hw + 3, top + 4)} L{pt(cx + hw - 4, bottom - 14)} '
                 f'M{pt(cx + hw - 3, top + 4)} L{pt(cx - hw + 4, bottom - 14)}" stroke="{APRON_O}" '
                 f'stroke-width="6" stroke-linecap="round"/><path d="M{pt(cx - hw + 3, top + 4)} '
                 f'L{pt(cx + hw - 4, bottom - 14)} M{pt(cx + hw - 3, top + 4)} '
                 f'L{pt(cx - hw + 4, bottom - 14)}" stroke="{APRON}" stroke-width="3" '
                 f'stroke-linecap="round"/>')
        s.append(f'<path d="M{pt(cx, bottom - 14)} l-9 -6 v12 Z M{pt(cx, bottom - 14)} l9 -6 v12 Z" '
                 f'fill="{APRON}" stroke="{APRON_O}" stroke-width="2.4" stroke-linejoin="round"/>')
    else:
        ax = cx + (3 if view == "side" else 0)
        aw = hw - 3 if view != "side" else hw - 2
        s.append(f'<path d="M{pt(ax - aw + 5, top + 10)} L{pt(ax + aw - 5, top + 10)} '
                 f'L{pt(ax + aw + 1, bottom + 8)} Q{pt(ax, bottom + 12)} {pt(ax - aw - 1, bottom + 8)} Z" '
                 f'fill="{APRON}" stroke="{APRON_O}" stroke-width="3" stroke-linejoin="round"/>')
        s.append(f'<path d="M{pt(ax + aw - 6, top + 13)} L{pt(ax + aw - 1, bottom + 6)} '
                 f'Q{pt(ax + aw - 6, bottom + 9)} {pt(ax + aw - 10, bottom + 9)} Z" fill="{APRON_S}"/>')
        s.append(f'<path d="M{pt(ax - aw + 6, top + 15)} L{pt(ax - aw + 3, bottom + 2)}" '
                 f'stroke="{APRON_H}" stroke-width="3" stroke-linecap="round"/>')
        s.append(f'<rect x="{ax - 8:.1f}" y="{bottom - 14:.1f}" width="16" height="10" rx="3" '
                 f'fill="{APRON_S}" stroke="{APRON_O}" stroke-width="2.4"/>')
        s.append(f'<path d="M{pt(ax - 3, top + 24)} l3 -5 l3 5 l-3 3 Z" fill="#fff8e6"/>')
    s.append("</g>")
    return "".join(s)


def figure(p):
    """p: pose dict. view front/side/back; leg and arm angles; bob; face; tilt; lean."""
    HANDS.clear()
    view = p.get("view", "front")
    bob = p.get("bob", 0.0)
    lean = p.get("lean", 0.0)
    cx = 55 + p.get("dx", 0.0)
    parts = ['<ellipse cx="55" cy="177" rx="24" ry="5" fill="#4a2a14" fill-opacity="0.25"/>']
    hold = p.get("hold", "")
    squash = 0.45 if view != "side" else 1.0
    # Arms: (shoulder, elbow) angles of the left (screen) and right arms.
    la, le = p.get("larm", (12, -10))
    ra, re = p.get("rarm", (-12, 10))
    front_right = False
    if hold == "handhold":
        if view == "side":
            ra, re = (40, 50)  # near hand forward, the item held up before her
            la, le = (25, 40)
        else:
            ra, re = (20, -100)  # right hand across her front
            front_right = True
    elif hold == "hand":
        # Both hands under the pot at her waist.
        la, le, ra, re = (-10, 80, 10, -80) if view != "side" else (15, 75, 20, 70)
    elif hold == "handtwo":
        la, le, ra, re = (-15, 55, 15, -55) if view != "side" else (45, 50, 65, 30)
    lh, lk = p.get("lleg", (0, 0))
    rh, rk = p.get("rleg", (0, 0))
    lift_l, lift_r = p.get("lift", (0.0, 0.0))
    sy = SHOULDER_Y + bob
    facing = 1 if view == "side" else 0
    if view == "side":
        # Far limbs behind the body, near limbs in front.
        parts.append(leg(cx - 1, lh, lk, 1, 1.0))
        parts.append(arm(cx - 2, la, le, 1.0, sy))
        parts.append(torso(cx, view, bob, lean))
        parts.append(leg(cx + 1, rh, rk, 1, 1.0))
        parts.append(head_side(cx + 2 + lean * 0.4, 34 + bob, p.get("tilt", 0)))
        parts.append(arm(cx + 2, ra, re, 1.0, sy + 1))
    else:
        parts.append(leg(cx - 8, lh, lk, facing, squash, lift_l))
        parts.append(leg(cx + 8, rh, rk, facing, squash, lift_r))
        if view == "back":
            parts.append(arm(cx - 16, la, le, 1.0, sy))
            parts.append(arm(cx + 16, ra, re, 1.0, sy))
            parts.append(torso(cx, view, bob, lean))
            parts.append(head_back(cx + lean * 0.4, 34 + bob, p.get("tilt", 0)))
        else:
            front_arms = hold in ("hand", "handtwo") or p.get("arms_front", False)
            if not front_arms:
                parts.append(arm(cx - 16, la, le, 1.0, sy))
                if not front_right:
                    parts.append(arm(cx + 16, ra, re, 1.0, sy))
            parts.append(torso(cx, view, bob, lean))
            parts.append(head_front(cx + lean * 0.4, 34 + bob, p.get("face", {}), p.get("tilt", 0)))
            if front_arms:
                parts.append(arm(cx - 16, la, le, 1.0, sy))
            if front_arms or front_right:
                parts.append(arm(cx + 16, ra, re, 1.0, sy))
    body = "\n  ".join(parts)
    return (f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {W} {H}" width="{W}" '
            f'height="{H}">\n  <!-- Maren, {p["name"]}; feet at (55, 178). -->\n  {body}\n</svg>\n')


def walk(view, n=8):
    poses = []
    for i in range(n):
        ph = 2 * math.pi * i / n
        s, c = math.sin(ph), math.cos(ph)
        pose = {"view": view, "bob": -2.2 * abs(math.sin(ph)) + 1.0, "tilt": 2 * s}
        if view == "side":
            pose.update(lleg=(28 * s, 38 * max(0.0, c)), rleg=(-28 * s, 38 * max(0.0, -c)),
                        larm=(-26 * s, -18), rarm=(26 * s, -22), lean=3)
        else:
            pose.update(lleg=(10 * s, 0), rleg=(-10 * s, 0),
                        lift=(6 * max(0.0, c), 6 * max(0.0, -c)),
                        larm=(14 - 16 * s, -14), rarm=(-14 - 16 * s, 14), dx=1.5 * s,
                        face={"mouth": "smile"})
        poses.append(pose)
    return poses


def idle(n=8):
    poses = []
    for i in range(n):
        ph = 2 * math.pi * i / n
        face = {"eyes": "closed" if i == 5 else "open"}
        poses.append({"view": "front", "bob": 1.2 * math.sin(ph), "tilt": 2.5 * math.sin(ph),
                      "larm": (10 + 2 * math.sin(ph), -8), "rarm": (-10 - 2 * math.sin(ph), 8),
                      "face": face})
    return poses


def sequences():
    seq = {}
    for base, maker in (("idle", idle), ("walkright", lambda: walk("side")),
                        ("walkrightdown", lambda: walk("front")),
                        ("walkrightup", lambda: walk("back"))):
        for suffix in ("", "handhold", "hand", "handtwo"):
            poses = maker()
            for p in poses:
                p["hold"] = suffix
            seq[base + suffix] = poses
    wave = [math.sin(2 * math.pi * i / 6) for i in range(6)]
    # Working: bent towards the object on her right, both hands busy low in front.
    seq["working"] = [{"view": "side", "lean": 10 + 3 * w, "bob": 3,
                       "larm": (55 + 12 * w, -25), "rarm": (65 - 12 * w, -20),
                       "lleg": (-10, 8), "rleg": (12, 0)} for w in wave]
    seq["talk"] = [{"view": "front", "tilt": 4 * w, "rarm": (30 + 8 * w, 120 - 20 * w),
                    "larm": (10, -8), "face": {"mouth": "open" if i % 2 == 0 else "smile",
                                               "blush": True}} for i, w in enumerate(wave)]
    on_hips = {"larm": (-40, 110), "rarm": (40, -110)}
    seq["madstand"] = [dict(on_hips, view="front", rleg=(-6 - 6 * (i % 2), 0),
                            lift=(0, 3 * (i % 2)), face={"mouth": "frown", "brows": "angry"})
                       for i in range(4)]
    seq["zen"] = [{"view": "front", "bob": -2 - 2 * math.sin(2 * math.pi * i / 4),
                   "lleg": (35, 90), "rleg": (-35, -90), "arms_front": True,
                   "larm": (-10, 100), "rarm": (10, -100),
                   "face": {"eyes": "closed", "mouth": "smile"}} for i in range(4)]
    seq["verymad"] = [dict(on_hips, view="front", bob=2 * (i % 2), lift=(6 * (i % 2), 0),
                           face={"mouth": "open", "brows": "angry", "steam": True})
                      for i in range(6)]
    seq["mad"] = [{"view": "front", "arms_front": True, "larm": (-10, 100), "rarm": (10, -100),
                   "tilt": -4 + w, "face": {"mouth": "frown", "brows": "worried"}} for w in wave]
    seq["handhip"] = [dict(on_hips, view="front", tilt=3 * w, face={"mouth": "flat"})
                      for w in wave]
    seq["happy"] = [{"view": "front", "rarm": (150 + 18 * w, 20), "larm": (10, -8), "tilt": 4,
                     "face": {"eyes": "happy", "mouth": "smile"}} for w in wave]
    seq["veryhappy"] = [{"view": "front", "bob": -10 * math.sin(math.pi * i / 5),
                         "larm": (-150, -20), "rarm": (150, 20),
                         "lleg": (8, 0), "rleg": (-8, 0), "lift": (4, 4) if 0 < i < 5 else (0, 0),
                         "face": {"eyes": "happy", "mouth": "open", "blush": True}}
                        for i in range(6)]
    # Moods play once and hold their last frame: each ends back in her standing pose.
    for mood in ("verymad", "mad", "handhip", "happy", "veryhappy"):
        seq[mood].append({"view": "front", "face": dict(seq[mood][-1]["face"], steam=False)})
    return seq


def hand_points(view, hold):
    """Left and right hand of the first frame of a pose, relative to the frame centre."""
    pose = {"view": view, "hold": hold, "name": "hands"}
    figure(pose)
    ordered = sorted(HANDS, key=lambda h: h[0])  # by shoulder x: far/left first
    (_, lx, ly), (_, rx, ry) = ordered[0], ordered[-1]
    return (lx - 55, ly - 90), (rx - 55, ry - 90)


def placements(path):
    """Placement records that put carried items into her hands for each pose: carryingitem +
    number (1 hand 0, 0 hand 1; the type for fixed tools, with _1 / _0 after) + direction
    (idle, left, right, up, down, none for the diagonals) + harv (a harvested plant, numbered by
    its slot) + flip (mirrored)."""
    views = {"idle": "front", "right": "side", "left": "side", "up": "back", "down": "front",
             "": "front"}
    records = []

    def add(name, x, y):
        records.append(f'    <specification id="{name}">\n        <position_x>{round(x)}'
                       f'</position_x>\n        <position_y>{round(y)}</position_y>\n'
                       f'    </specification>')

    for direction, view in views.items():
        for flip in ("", "flip"):
            sign = -1 if flip else 1
            left, right = hand_points(view, "handtwo")
            # Hand 0 takes her right hand, hand 1 her left.
            for number, (x, y) in (("1", right), ("0", left)):
                add(f"carryingitem{number}{direction}{flip}", sign * x, y)
                for tool in (5, 6, 9, 11):
                    add(f"carryingitem{tool}{direction}{flip}_{number}", sign * x, y - 6)
            (lx, ly), (rx, ry) = hand_points(view, "hand")
            cx, cy = (lx + rx) / 2, (ly + ry) / 2 - 12
            add(f"carryingitem0{direction}harv{flip}", sign * cx, cy)
            add(f"carryingitem1{direction}harv{flip}", sign * (cx + 14), cy - 10)
    with open(path, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<!-- Carried items in Maren\'s hands, '
                'relative to her sprite\'s centre; written by tools/content/marengen. -->\n'
                '<version>\n' + "\n".join(records) + '\n</version>\n')


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--placements":
        placements(sys.argv[2])
        return
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    out, listing = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    lines = []
    for name, poses in sequences().items():
        for i, pose in enumerate(poses, 1):
            frame = f"{name}{i:02d}"
            pose["name"] = f"frame {frame}"
            with open(os.path.join(out, frame + ".svg"), "w") as f:
                f.write(figure(pose))
            lines.append(f"frame {frame} playermaren/{frame}.svg {W}x{H} 55 90")
    with open(listing, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
