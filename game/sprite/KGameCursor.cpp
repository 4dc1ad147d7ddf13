#include "game/sprite/KGameCursor.h"

namespace {
int gRequestedCursor = KGameCursor::kNormal;
}  // namespace

void KGameCursor::setCursor(int kind) {
    gRequestedCursor = kind;
}

int KGameCursor::getCursor() {
    return gRequestedCursor;
}
