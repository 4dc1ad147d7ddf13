// A test hook: when the engine is allowed to load it, it replaces the command line.
namespace {
const char kHookedLine[] = "options=hooked=1";
}  // namespace

extern "C" __attribute__((visibility("default"))) void TestHook(const char** commandLine) {
    *commandLine = kHookedLine;
}
