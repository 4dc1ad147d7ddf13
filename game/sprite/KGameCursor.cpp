#include "game/sprite/KGameCursor.h"

namespace {

struct CursorState {
    int count = -1;
    int requested = -1;
};

CursorState& State() {
    static CursorState state;
    return state;
}

}  // namespace

void KGameCursor::resetCursors() {
    State().count = kStandardKinds;
}

void KGameCursor::setCursor(int kind) {
    CursorState& s = State();
    if (kind < 0 || kind >= s.count) return;
    s.requested = kind;
}

void KGameCursor::releaseAll() {
    State() = CursorState();
}

int KGameCursor::getCount() {
    return State().count;
}

int KGameCursor::getRequestedKind() {
    return State().requested;
}
