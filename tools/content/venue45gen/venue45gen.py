#!/usr/bin/env python3
"""venue45gen: draws the scenery of venue 4 (the autumn orchard) and venue 5 (the evening garden
party): the layers of each venue's frame map, venue 5's grill, and both venues' obstacle pictures.

    venue45gen.py <content/images folder>

Writes venue4/*.svg and venue5/*.svg (see venue4.py and venue5.py for what each layer holds).
Rerun after a change, then tools/content/nightgen (the night skies follow the daylight layers),
and commit the output.
"""
import os
import sys

import venue4
import venue5


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for folder, module in (("venue4", venue4), ("venue5", venue5)):
        out = os.path.join(sys.argv[1], folder)
        os.makedirs(out, exist_ok=True)
        for name, draw in module.FILES.items():
            with open(os.path.join(out, name), "w") as f:
                f.write(draw())


if __name__ == "__main__":
    main()
