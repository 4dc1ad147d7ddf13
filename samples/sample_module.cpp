// A plug-in handler module: the engine loads it from the program's "assets" folder and calls
// CreateHandler once, DestroyHandler when the game-state hub goes.
namespace {
int gHandler = 0;
}  // namespace

extern "C" __attribute__((visibility("default"))) void* CreateHandler() {
    ++gHandler;
    return &gHandler;
}

extern "C" __attribute__((visibility("default"))) void DestroyHandler(void* handler) {
    if (handler == &gHandler) --gHandler;
}
