#!/usr/bin/env python3
"""contactsheet: lays the built garden pictures out on one page to look them over.

    contactsheet.py <built assets folder> <svgraster> <out.png>

Page 1 rows: each plant kind's growth steps 1-6, wilted looks a-c, harvest-ready, carried
harvest, seed packet and sign. Then every venue's pots by capacity: each look, the soil and the
fertiliser drawn over the empty pot, and a pot planted as the game places its plants, hearts,
bubble and sign (the placement records of assets/placements/garden.xml). The page is an SVG
beside the assets (librsvg only reads pictures below the drawing's folder), rasterised with the
content build's svgraster; the PNG is for looking at, not for the repository.
"""
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

import plants
import pots

GREEN, CREAM = "#a8d66f", "#f6efd9"


def placements(assets):
    records = {}
    root = ET.parse(os.path.join(assets, "placements", "garden.xml")).getroot()
    for spec in root.iter("specification"):
        records[spec.get("id")] = (int(spec.findtext("position_x")),
                                   int(spec.findtext("position_y")),
                                   int(spec.findtext("regpointX") or 0),
                                   int(spec.findtext("regpointY") or 0))
    return records


def main():
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    assets, raster, out_png = sys.argv[1:]
    rec = placements(assets)
    parts = []

    def img(name, x, y, w, h):
        parts.append(f'<image x="{x}" y="{y}" width="{w}" height="{h}" href="{name}.png"/>')

    def text(x, y, label):
        parts.append(f'<text x="{x}" y="{y}" font-family="sans-serif" font-size="12" '
                     f'fill="#3f3a30">{label}</text>')

    y = 10
    names = [a for a in ["plant_grow%d" % s for s in range(1, 7)] +
             ["plant_grow_a", "plant_grow_b", "plant_grow_c", "done"]]
    for kind, label in enumerate(plants.kind_names()):
        parts.append(f'<rect x="0" y="{y - 4}" width="1900" height="158" '
                     f'fill="{GREEN if kind % 2 == 0 else "#9fcf66"}"/>')
        text(6, y + 12, f"{kind} {label}")
        for i, name in enumerate(names):
            img(f"mapitems/plants/{kind}/{name}", 90 + i * 112, y, 110, 150)
        img(f"mapitems/plants/{kind}/carry", 1215, y + 40, 52, 48)
        img(f"mapitems/plants/{kind}/bagseeds", 1275, y + 30, 52, 66)
        img(f"mapitems/plants/{kind}/carryseed", 1335, y + 45, 32, 40)
        img(f"mapitems/plants/{kind}/signplat", 1380, y + 35, 36, 50)
        y += 158
    parts.append(f'<rect x="0" y="{y}" width="1900" height="{5 * 560 + 20}" fill="{CREAM}"/>')
    y += 20
    for venue in range(1, 6):
        text(6, y + 12, f"venue {venue}")
        for cap in (1, 2, 3):
            v = cap - 1
            w = pots.WIDTH[cap]
            base = f"mapitems/pots/venue{venue}/{v}/"
            row_y = y + 60 + (cap - 1) * 170
            x = 90
            for look in ("pot0", "pot1", "pot2", "pot3", "pot4", "pot_h"):
                if look in ("pot1", "pot2"):
                    img(base + "pot0", x, row_y, w, 110)
                img(base + look, x, row_y, w, 110)
                x += w + 8
            # a planted pot: plants on their slots, sign, hearts, bubble, flag
            px, py = x + 10, row_y
            img(base + "pot0", px, py, w, 110)
            img(base + "pot1", px, py, w, 110)
            for slot in range(cap):
                sx, sy, rx, ry = rec[f"plant_offset{slot + 1}_pot{v}"]
                img(f"mapitems/plants/{(venue * 3 + slot) % 14}/plant_grow4", px + sx - rx,
                    py + sy - ry, 110, 150)
            sx, sy, rx, ry = rec[f"sign2_pot{v}v{venue}"]
            img(f"mapitems/plants/{venue * 3 % 14}/signplat", px + sx - rx, py + sy - ry, 36, 50)
            hx, hy = rec[f"offset_hearts_pot{v}"][:2]
            for i in range(5):
                img("misc/hearts/h3" if i < 3 else "misc/hearts/h1", px + hx + 13 * i, py + hy,
                    13, 12)
            bx, by = rec[f"plant_offset_request_pot{v}"][:2]
            img("request/plant/water", px + bx - 32, py + by - 36, 64, 72)
            fx, fy = rec[f"mulitplicator_color_pot{v}v{venue}_v{venue}"][:2]
            fx += px + w + 30
            img(base + "pot0", px + w + 30, py, w, 110)
            img("mapitems/flagback", fx - 22, py + fy - 27, 44, 54)
            img("mapitems/flag", fx - 22, py + fy - 27, 44, 54)
            tx, ty = rec["text_yield"][:2]
            parts.append(f'<text x="{fx + tx}" y="{py + fy + ty + 6}" text-anchor="middle" '
                         f'font-family="sans-serif" font-size="16" fill="#000">x2</text>')
        y += 560
    height = y + 10
    svg_path = os.path.join(assets, "garden_contact_sheet.svg")
    with open(svg_path, "w") as out:
        out.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="1900" height="{height}" '
                  f'viewBox="0 0 1900 {height}">' + "".join(parts) + "</svg>\n")
    try:
        subprocess.run([raster, svg_path, out_png, "1900", str(height)], check=True)
    finally:
        os.remove(svg_path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
