// The one way a test program of the game gives the running game input: a platform event as the
// desktop's would arrive, or the desktop's focus. The build refuses every other way in those
// programs' objects (tools/check-raw-calls.py, set "routes": PostEvent, SDL_PushEvent and the
// window messages are called from this file's source only), so a helper that posts an event
// outside a route's act, in a fixture or in a header of its own, does not build. Who may call
// these is the route's rule (tests/game/screen/GameRunSupport.h: Route::Act, a RouteStep
// table, a player's hands), which tools/check-routes.py reads from the test sources.
#pragma once

namespace route_hands {

// One platform event (VR50::kEvent...) into the game's queue, as PostEvent(..., queue true).
void PostEvent(int type, int code, int modifiers, int x, int y);

// What the desktop sends when the game's window becomes the active one (the offscreen driver
// never does). False when there is no window.
bool GainWindowFocus();

}  // namespace route_hands
