// contentcheck: the content check over a built asset tree (see ContentCheck.h).
//   contentcheck <assets folder> [manifest]
// Prints each finding, one a line; exits 1 when anything is refused, 0 otherwise (warnings
// alone pass).
#include <cstdio>
#include <string>

#include "ContentCheck.h"
#include "core/base/Log.h"
#include "core/files/File.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <assets folder> [manifest]\n", argv[0]);
        return 2;
    }
    VR50::OpenLogFile(nullptr);
    VR50::InitFileSystemLocks();
    VR50::InitFileSystem();
    int refused = 0, warned = 0;
    {
        contentcheck::TContentCheck check(argv[1], argc == 3 ? argv[2] : "");
        for (const contentcheck::TFinding& finding : check.Run()) {
            std::printf("%s\n", finding.Text().c_str());
            (finding.refusal ? refused : warned) += 1;
        }
    }
    std::printf("contentcheck: %d refused, %d warnings\n", refused, warned);
    return refused ? 1 : 0;
}
