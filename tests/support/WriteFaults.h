#pragma once

// Write faults for tests: a disk that takes no more bytes, and what a write left beside its
// target.

#include <signal.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace VR50::test {

// While it lives, no file of this process can grow past limit bytes: every write beyond fails as
// on a full disk (EFBIG; its signal, which would end the process, is ignored).
class TFilesCannotGrow {
public:
    explicit TFilesCannotGrow(rlim_t limit = 0) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        const rlimit none{limit, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &none);
        savedSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~TFilesCannotGrow() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedSignal_);
    }
    TFilesCannotGrow(const TFilesCannotGrow&) = delete;
    TFilesCannotGrow& operator=(const TFilesCannotGrow&) = delete;

private:
    rlimit saved_{};
    void (*savedSignal_)(int) = SIG_DFL;
};

// The writer's temporary files of a target ("<name>.new-<pid>-<n>") in the target's folder.
inline std::vector<std::filesystem::path> TemporariesOf(const std::filesystem::path& target) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    const std::string prefix = target.filename().string() + ".new";
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), ec)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
    }
    return found;
}

}  // namespace VR50::test
