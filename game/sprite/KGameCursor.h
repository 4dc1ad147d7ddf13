// The kind of mouse cursor the game shows. Objects under the pointer ask for a kind during the
// input pass; the cursor entity shows the last kind asked for from its next update on.
// Main thread only.
#pragma once

class KGameCursor {
public:
    enum Kind { kNormal = 0, kOver = 1, kDrag = 2, kOverDrag = 3, kReleased = 4 };

    static void setCursor(int kind);
    static int getCursor();
};
