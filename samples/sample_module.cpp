// A plug-in handler module: the engine loads it from the program's "assets" folder, calls
// CreateHandler once and offers it every game-state change; DestroyHandler frees it when the
// game-state hub goes. This one answers "samplemodule" with the number of changes it has seen.
#include <string>

#include "platform/hosting/GameStateHandler.h"

namespace {

class SampleHandler : public TGameStateHandler {
public:
    bool SetState(const char* key, const char* value) override {
        (void)key;
        (void)value;
        ++changes_;
        return false;  // leaves every key to the handlers after it
    }
    const char* GetState(const char* key, const char* current) override {
        if (std::string(key) != "samplemodule") return current;
        answer_ = std::to_string(changes_);
        return answer_.c_str();
    }

private:
    int changes_ = 0;
    std::string answer_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) TGameStateHandler* CreateHandler() {
    return new SampleHandler();
}

extern "C" __attribute__((visibility("default"))) void DestroyHandler(TGameStateHandler* handler) {
    delete handler;
}
