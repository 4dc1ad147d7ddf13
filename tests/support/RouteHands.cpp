/*
 * Gives the running game its input by two paths: platform events go through the engine's own
 * queue, window focus through SDL's.
 */
#include "support/RouteHands.h"

#include <SDL.h>

#include "platform/app/Platform.h"
#include "platform/app/PlatformData.h"

namespace route_hands {

void PostEvent(int type, int code, int modifiers, int x, int y) {
    VR50::TPlatform* platform = VR50::TPlatform::Get();
    if (platform == nullptr || platform->GetData() == nullptr) return;
    platform->GetData()->PostEvent(type, code, modifiers, x, y, true);
}

bool GainWindowFocus() {
    // SDL keeps the current GL window per thread, so another thread gets false here.
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    if (window == nullptr) return false;
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(window);
    event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    return SDL_PushEvent(&event) == 1;
}

}  // namespace route_hands
