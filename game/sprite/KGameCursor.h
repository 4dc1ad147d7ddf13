// The mouse-cursor kind the game asks for (0 normal, 1 over, 2 dragging, 3 over while dragging,
// 4 on release). Only the request side is here: the pictures and their showing come with the
// cursor's own implementation, which replaces this file whole. Class-wide state only; main
// thread only.
#pragma once

class KGameCursor {
public:
    static constexpr int kStandardKinds = 5;

    // The five standard kinds in use, none requested yet shown.
    static void resetCursors();
    // Kinds outside the slots in use are ignored.
    static void setCursor(int kind);
    static void releaseAll();

    static int getCount();
    static int getRequestedKind();
};
