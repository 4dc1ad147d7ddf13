/*
 * Puts cursor 0 back on mouse moves and answers false to both events, consuming neither.
 */
#include "game/stage/KBackground.h"

#include "game/sprite/KGameCursor.h"

KBackground::KBackground() = default;

KBackground::~KBackground() = default;

bool KBackground::onMouseDown(int /*x*/, int /*y*/) {
    return false;
}

bool KBackground::onMouseMove(int /*x*/, int /*y*/) {
    KGameCursor::setCursor(0);
    return false;
}
