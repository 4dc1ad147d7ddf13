// A plug-in handler module for the hosting tests. It takes the key "modulekey" (hiding it from
// the handlers after it) and answers it with the last value, and writes what happens to it, one
// line each, to the file named by VR50_TEST_MODULE_LOG: "create", "set <key>=<value>",
// "destroy" and, when the library is unloaded, "unload".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/hosting/GameStateHandler.h"

namespace {

void Note(const std::string& line) {
    const char* path = std::getenv("VR50_TEST_MODULE_LOG");
    if (!path) return;
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

class TestHandler : public TGameStateHandler {
public:
    bool SetState(const char* key, const char* value) override {
        Note(std::string("set ") + key + "=" + value);
        if (std::string(key) != "modulekey") return false;
        value_ = value;
        return true;
    }
    const char* GetState(const char* key, const char* current) override {
        return std::string(key) == "modulekey" ? value_.c_str() : current;
    }

private:
    std::string value_ = "unset";
};

__attribute__((destructor)) void Unloaded() {
    Note("unload");
}

}  // namespace

extern "C" __attribute__((visibility("default"))) TGameStateHandler* CreateHandler() {
    Note("create");
    return new TestHandler();
}

extern "C" __attribute__((visibility("default"))) void DestroyHandler(TGameStateHandler* handler) {
    Note("destroy");
    delete handler;
}
