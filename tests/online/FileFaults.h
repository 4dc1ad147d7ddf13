// Faults of the file calls where no real disk can be made to fail on cue: a read that fails part
// way through a file, a sync or a close that reports a write the disk lost. The test program
// defines read, fsync and close itself and exports them (tests/CMakeLists.txt), so the modules it
// loads call them too; each passes straight to the C library unless a fault is armed for the file
// the descriptor names. Nothing of this is in the product.
#pragma once

#include <cstddef>
#include <string>

namespace online_test {

enum class FileCall { kRead, kFsync, kClose };

// While it lives, `call` fails with `error` on every descriptor of a file whose path ends with
// `pathEnd` (a writer's temporary, "<name>.new-<pid>-<n>", counts as ending in "<name>.new");
// a read first passes `readBytes` bytes of the file. One at a time.
class TFileFault {
public:
    TFileFault(FileCall call, const std::string& pathEnd, int error, std::size_t readBytes = 0);
    ~TFileFault();
    TFileFault(const TFileFault&) = delete;
    TFileFault& operator=(const TFileFault&) = delete;

    // The calls made to fail so far: a test that meets none tested nothing.
    int Failed() const;
};

}  // namespace online_test
