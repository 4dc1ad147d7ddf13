#!/usr/bin/env python3
"""venue45gen: draws the scenery of venue 4 (the autumn orchard) and venue 5 (the evening garden
party): the layers of each venue's frame map, venue 5's onlookers, and both venues' obstacle
pictures.

    venue45gen.py <content/images folder>

Writes venue4/*.svg and venue5/*.svg (see venue4.py and venue5.py for what each layer holds)
and venue 5's onlookers, venue5/characters/*.svg (onlookers.py).
Rerun after a change, then tools/content/nightgen (the night skies follow the daylight layers),
and commit the output.
"""
import os
import sys

import onlookers
import venue4
import venue5


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for folder, module in (("venue4", venue4), ("venue5", venue5)):
        out = os.path.join(sys.argv[1], folder)
        os.makedirs(out, exist_ok=True)
        drawings = dict(module.FILES)
        if module is venue5:
            drawings.update(onlookers.files())
        for name, draw in drawings.items():
            os.makedirs(os.path.dirname(os.path.join(out, name)), exist_ok=True)
            with open(os.path.join(out, name), "w") as f:
                f.write(draw())


if __name__ == "__main__":
    main()
