#!/usr/bin/env python3
"""gardengen: draws the garden's plants, pots and their small pictures as SVG, and writes the
lists that build and name them.

    gardengen.py <repository root>

Writes
  content/images/plants/<kind>/*.svg   the 14 plant kinds: growth steps 1-6, the wilted looks
                                       a-c, the harvest-ready plant, the carried harvest, the
                                       seed packet and the plant sign
  content/images/pots/venue<V>/<c>/*.svg  every venue's pots by capacity and look
  content/images/garden/*.svg          soil bar, colour flag, forbidden sign, hearts, the soil
                                       pouring and the heart animations
  content/images/plants/care/*.svg     the care pictures: headphones, ice, knitted clothes
and the generated blocks (between "gardengen" marker lines) of content/images.txt,
assets/assets.csv and tools/contentcheck/manifest.txt, and assets/placements/garden.xml (the
placement records that put these pictures on and around a pot).

The drawings follow content/README.md. Rerun after changing a drawing here and commit the
output; the build rasterises and packs it.
"""
import os
import sys

import care
import items
import plants
import pots
from svg import document

PLANT_W, PLANT_H, FOOT = 110, 150, (55, 146)
STEPS = [("plant_grow%d" % s, s, None) for s in range(1, 7)] + \
        [("plant_grow_a", 6, "a"), ("plant_grow_b", 6, "b"), ("plant_grow_c", 6, "c"),
         ("done", 7, None)]

# Where the plants stand on a pot of each capacity: the foot of each slot, from the pot's
# top-left corner (the soil opening's centre line is at y = 20).
SLOTS = {1: [(60, 23)], 2: [(56, 22), (114, 22)], 3: [(54, 22), (110, 22), (166, 22)]}
HEART_ANIM = 10
BONUS_ANIM = 20


class Lists:
    def __init__(self):
        self.images = []
        self.catalogue = []
        self.manifest = []

    def image(self, asset, drawing, w, h, group=""):
        """group: the catalogue group of a venue's picture ("venue<V>"), loaded with its venue."""
        self.images.append(f"image {asset} {drawing} {w}x{h}")
        self.catalogue.append(f"{asset},image,,{group}" if group else f"{asset},image")
        self.manifest.append(f"image {asset}")


def write_if_changed(path, text):
    """Leaves an unchanged file alone, so the build redraws only what changed."""
    if os.path.exists(path):
        with open(path) as old:
            if old.read() == text:
                return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)


def write(root, rel, text):
    write_if_changed(os.path.join(root, "content", "images", rel), text)


def make_plants(root, lists):
    lists.images.append("# Plants by kind (the plant definitions' order): growth steps, wilted "
                        "looks a-c, harvest-ready, carried, seed packet (map and hand), sign")
    for index, name in enumerate(plants.kind_names()):
        pals = plants.all_pals(index)
        folder = f"plants/{index}"
        for asset, step, wilt in STEPS:
            label = f"{name}, {asset}"
            parts = plants.draw(index, step, wilt)
            write(root, f"{folder}/{asset}.svg",
                  document(PLANT_W, PLANT_H, f"{label}. Stem foot at (55, 146).", parts))
            lists.image(f"mapitems/plants/{index}/{asset}", f"{folder}/{asset}.svg", PLANT_W,
                        PLANT_H)
        write(root, f"{folder}/carry.svg",
              document(52, 48, f"{name}: the harvest in the gardener's hands.",
                       items.carried(name, pals)))
        lists.image(f"mapitems/plants/{index}/carry", f"{folder}/carry.svg", 52, 48)
        write(root, f"{folder}/bagseeds.svg",
              document(52, 66, f"{name}: seed packet.",
                       items.seed_packet(name, pals, items.KIND_COLOUR[index])))
        lists.image(f"mapitems/plants/{index}/bagseeds", f"{folder}/bagseeds.svg", 52, 66)
        lists.image(f"mapitems/plants/{index}/carryseed", f"{folder}/bagseeds.svg", 32, 40)
        write(root, f"{folder}/signplat.svg",
              document(36, 50, f"{name}: the sign in a young plant's pot; stake tip at (18, 48).",
                       items.plant_sign(name, pals)))
        lists.image(f"mapitems/plants/{index}/signplat", f"{folder}/signplat.svg", 36, 50)
    # The first kind as a flip-book from sprout to full growth.
    lists.images.append("map mapitems/plants/0/grow frametime 400")
    lists.images.append(f"frame grow01 plants/0/plant_grow1.svg {PLANT_W}x{PLANT_H} 55 146")
    lists.images.append(f"frame grow02 plants/0/plant_grow6.svg {PLANT_W}x{PLANT_H} 55 146")
    lists.catalogue += ["mapitems/plants/0/grow.map,map", "mapitems/plants/0/grow.xml,animation"]
    lists.manifest += ["map mapitems/plants/0/grow", "animation mapitems/plants/0/grow.xml",
                       "sprite mapitems/plants/0/grow/grow01",
                       "sprite mapitems/plants/0/grow/grow02"]


def make_pots(root, lists):
    lists.images.append("# Pots: mapitems/pots/venue<V>/<capacity-1>/pot<look>, drawn from their "
                        "top-left corner: 0 empty, 1 soil and 2 fertiliser (drawn over 0), "
                        "3 cracked, 4 broken, _h highlight")
    for venue in range(1, 6):
        for cap in (1, 2, 3):
            w = pots.WIDTH[cap]
            for look, parts in pots.looks(venue, cap):
                rel = f"pots/venue{venue}/{cap - 1}/{look}.svg"
                write(root, rel, document(w, pots.HEIGHT, f"Venue {venue} pot for {cap} "
                                          f"plant{'s' if cap > 1 else ''}, look {look}.", parts))
                lists.image(f"mapitems/pots/venue{venue}/{cap - 1}/{look}", rel, w, pots.HEIGHT,
                            f"venue{venue}")


def make_items(root, lists):
    lists.images.append("# The pot's soil bar, colour flag (the cloth is tinted), forbidden "
                        "sign; the plant's hearts")
    simple = [("hud/bar/background", "garden/bar_background.svg", 84, 16, items.bar_background,
               "Soil bar: frame and empty track."),
              ("hud/bar/bar", "garden/bar_fill.svg", 84, 16, items.bar_fill,
               "Soil bar: the fill."),
              ("mapitems/flagback", "garden/flagback.svg", 44, 54, items.flag_back,
               "Colour flag: the cloth, tinted in the pot's colour."),
              ("mapitems/flag", "garden/flag.svg", 44, 54, items.flag_front,
               "Colour flag: pole, outline and shine over the cloth."),
              ("misc/forbiddensign", "garden/forbiddensign.svg", 48, 48, items.forbidden_sign,
               "No soil here."),
              ("misc/hearts/h3", "garden/heart_full.svg", 13, 12, items.heart_full,
               "A whole heart."),
              ("misc/hearts/h1", "garden/heart_empty.svg", 13, 12, items.heart_empty,
               "A drained heart.")]
    for asset, rel, w, h, fn, comment in simple:
        write(root, rel, document(w, h, comment, fn()))
        lists.image(asset, rel, w, h)

    def anim(asset, prefix, count, w, h, reg, frametime, fn, comment, loop=None):
        line = f"map {asset} frametime {frametime}" + (f" loop {loop}" if loop else "")
        lists.images.append(line)
        for frame in range(count):
            rel = f"garden/{prefix}{frame + 1:02d}.svg"
            write(root, rel, document(w, h, f"{comment}, frame {frame + 1}.", fn(frame)))
            lists.images.append(f"frame main{frame + 1:02d} {rel} {w}x{h} {reg[0]} {reg[1]}")
        lists.catalogue += [f"{asset}.map,map", f"{asset}.xml,animation"]
        lists.manifest += [f"map {asset}", f"animation {asset}.xml",
                           f"sprite {asset}/main01"]

    lists.images.append("# Soil poured into a pot (looping; the drag preview shows a still "
                        "frame), the hearts popping up and the heart bonus")
    anim("mapitems/soil_anim", "soil_anim", 4, 120, 130, (60, 126), 110, items.soil_pour,
         "The soil sack pouring into the pot", "main")
    anim("misc/heartincrease", "heartincrease", HEART_ANIM, 60, 70, (30, 66), 80,
         lambda f: items.heart_increase(f, HEART_ANIM), "A heart more")
    anim("misc/heartbonus", "heartbonus", BONUS_ANIM, 120, 140, (60, 136), 140,
         lambda f: items.heart_bonus(f, BONUS_ANIM), "Hearts for every plant")


def make_care(root, lists):
    lists.images.append("# Plant care: headphones (drawn from the top-left at the pot's rim), ice "
                        "cubes by pot capacity, knitted clothes by growth size and the back of "
                        "their hem")
    rel = "plants/care/headphone.svg"
    write(root, rel, document(care.PHONES_W, care.PHONES_H, "Headphones hugging a pot's rim; "
                              "top-left corner at (15, 5) of the pot.", care.headphones()))
    lists.image("mapitems/plants/headphone", rel, care.PHONES_W, care.PHONES_H)
    for cap in (1, 2, 3):
        rel = f"plants/care/ice{cap}.svg"
        write(root, rel, document(care.ICE_W[cap], care.ICE_H, f"Ice cubes on the soil of a pot "
                                  f"for {cap}; soil line at y = {care.ICE_REG_Y}.",
                                  care.ice(cap)))
        lists.image(f"mapitems/plants/ice{cap}", rel, care.ICE_W[cap], care.ICE_H)
    rel = "plants/care/cloth_back.svg"
    write(root, rel, document(care.BACK_W, care.BACK_H, "The back of the clothes' rolled hem, "
                              f"behind the stem; the plant's foot at {care.BACK_REG}.",
                              care.cloth_back()))
    lists.image("mapitems/plants/cloth_back", rel, care.BACK_W, care.BACK_H)
    for name in care.CLOTHES:
        rel = f"plants/care/{name}.svg"
        write(root, rel, document(PLANT_W, PLANT_H, f"Knitted clothes for a plant ({name}); "
                                  "stem foot at (55, 146).", care.jumper(name)))
        lists.image(f"mapitems/plants/clothes/{name}", rel, PLANT_W, PLANT_H)


# Rotten clothes slip as the wilting plant bows to the right: degrees by hearts left.
ROTTEN_TILT = {3: 4, 2: 8, 1: 12}


def care_placements():
    """Records of the care pictures: ice on the opening, clothes on each slot's foot (grown by
    frame, rotten by hearts left), the hem's back behind the stem, and the perfume's height."""
    out = []
    for cap in (1, 2, 3):
        out.append(spec(f"off_ice{cap}", pots.WIDTH[cap] // 2, 24, True,
                        (care.ICE_W[cap] // 2, care.ICE_REG_Y)))
        for slot, (x, y) in enumerate(SLOTS[cap]):
            i = slot + 1
            out.append(spec(f"off_clothesback{cap}_{i}", x, y, True, care.BACK_REG))
            for frame in range(1, 6):
                out.append(spec(f"off_clothes{frame}_{cap}_{i}", x, y, True, FOOT))
            for hearts, tilt in ROTTEN_TILT.items():
                out.append(spec(f"off_clothes_rotten{hearts}_{cap}_{i}", x, y, True, FOOT,
                                rotation=tilt))
    out.append(spec("off_perfume", 0, 20))
    return out


def care_placement_names():
    names = []
    for cap in (1, 2, 3):
        names.append(f"off_ice{cap}")
        for i in range(1, cap + 1):
            names.append(f"off_clothesback{cap}_{i}")
            names += [f"off_clothes{frame}_{cap}_{i}" for frame in range(1, 6)]
            names += [f"off_clothes_rotten{h}_{cap}_{i}" for h in ROTTEN_TILT]
    return names + ["off_perfume"]


def spec(name, x, y, absolute=False, reg=None, rotation=None):
    lines = [f'    <specification id="{name}">', f"        <position_x>{x}</position_x>",
             f"        <position_y>{y}</position_y>"]
    if absolute:
        lines.append("        <absolute>1</absolute>")
    if rotation is not None:
        lines.append(f"        <rotation>{rotation}</rotation>")
    if reg:
        lines += [f"        <regpointX>{reg[0]}</regpointX>",
                  f"        <regpointY>{reg[1]}</regpointY>"]
    lines.append("    </specification>")
    return "\n".join(lines)


def placements():
    """Placement records of plants, hearts, bubbles, flags, signs and the soil on a pot. Pictures
    made as sprites move only with "absolute"; a registration point makes a picture stand on it
    however the sprite was made (plants on their stem foot, the sign on its stake's tip, the
    forbidden sign on its middle). The colour flag has none: its cloth and pole are two pictures
    of one size, both drawn on their middle, the pole at the cloth's position; the multiplier
    text goes to the cloth's middle, (1, -7) from the picture's."""
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           "<!-- Pictures on and around a pot, relative to the pot's top-left corner (plants, "
           "their hearts and bubbles, the colour flag, the plant sign, the soil bar and the soil "
           "pouring); written by tools/content/gardengen. -->", "<version>"]
    for cap in (1, 2, 3):
        v = cap - 1
        w = pots.WIDTH[cap]
        out.append(f"    <!-- pots for {cap} plant{'s' if cap > 1 else ''} (suffix _pot{v}) -->")
        for slot, (x, y) in enumerate(SLOTS[cap]):
            out.append(spec(f"plant_offset{slot + 1}_pot{v}", x, y, True, FOOT))
            done = f"plantdone_pot{v}" + (f"_{slot + 1}" if slot else "")
            out.append(spec(done, x, y, True, FOOT))
        out.append(spec(f"plant_offset_request_pot{v}", w - 24, -58))
        out.append(spec(f"offset_hearts_pot{v}", w // 2 - 32, 104))
        for venue in range(1, 6):
            out.append(spec(f"mulitplicator_color_pot{v}v{venue}_v{venue}", w - 9, 1, True))
            out.append(spec(f"sign2_pot{v}v{venue}", 28 if cap > 1 else 30, 30, True, (18, 48)))
    out.append("    <!-- shared by every pot -->")
    out.append(spec("text_yield", 9, -2, True))
    out.append(spec("bar_pot", 18, 100))
    out.append(spec("off_dropanim", 60, 22))
    out.append(spec("pot_forbiddensign", 60, 50, True, (24, 24)))
    out.append(spec("heartincrease", 60, 100, True))
    out.append(spec("heartbonus", 60, 30, True))
    out.append("    <!-- plant care -->")
    out += care_placements()
    out.append("</version>")
    return "\n".join(out) + "\n"


def placement_names():
    names = []
    for cap in (1, 2, 3):
        v = cap - 1
        for slot in range(cap):
            names.append(f"plant_offset{slot + 1}_pot{v}")
            names.append(f"plantdone_pot{v}" + (f"_{slot + 1}" if slot else ""))
        names += [f"plant_offset_request_pot{v}", f"offset_hearts_pot{v}"]
        for venue in range(1, 6):
            names.append(f"mulitplicator_color_pot{v}v{venue}_v{venue}")
            names.append(f"sign2_pot{v}v{venue}")
    names += ["text_yield", "bar_pot", "off_dropanim", "pot_forbiddensign", "heartincrease",
              "heartbonus"]
    return names + care_placement_names()


def replace_block(path, lines, comment):
    begin, end = f"{comment} gardengen: begin", f"{comment} gardengen: end"
    with open(path) as src:
        text = src.read().split("\n")
    if begin in text:
        a, b = text.index(begin), text.index(end)
        text = text[:a + 1] + lines + text[b:]
    else:
        if text and text[-1] == "":
            text = text[:-1]
        text += [begin] + lines + [end, ""]
    write_if_changed(path, "\n".join(text))


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    root = sys.argv[1]
    lists = Lists()
    make_plants(root, lists)
    make_pots(root, lists)
    make_items(root, lists)
    make_care(root, lists)
    replace_block(os.path.join(root, "content", "images.txt"),
                  ["# Written by tools/content/gardengen: rerun it rather than editing here."]
                  + lists.images, "#")
    replace_block(os.path.join(root, "assets", "assets.csv"), lists.catalogue, "*")
    replace_block(os.path.join(root, "tools", "contentcheck", "manifest.txt"),
                  lists.manifest + [f"placement {p}" for p in placement_names()], "#")
    write_if_changed(os.path.join(root, "assets", "placements", "garden.xml"), placements())
    return 0


if __name__ == "__main__":
    sys.exit(main())
