// ldpack: builds a ".ldp" pack from a folder's files.
//   ldpack <folder> <pack.ldp>
// Members are named by their path below the folder, with "/" separators.
#include <cstdio>
#include <vector>

#include "core/files/PackWriter.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <folder> <pack.ldp>\n", argv[0]);
        return 2;
    }
    std::vector<VR50::TPackMember> members;
    if (!VR50::CollectPackMembers(VR50::str(argv[1]), members)) {
        std::fprintf(stderr, "ldpack: cannot read the files below %s\n", argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> image;
    if (!VR50::BuildPackImage(members, image)) {
        std::fprintf(
            stderr,
            "ldpack: the files below %s do not fit a pack (names of 1 to 255 bytes, 2 GiB)\n",
            argv[1]);
        return 1;
    }
    if (!VR50::WriteFileAtomically(VR50::str(argv[2]), image)) {
        std::fprintf(stderr, "ldpack: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("ldpack: %s: %zu members, %zu bytes\n", argv[2], members.size(), image.size());
    return 0;
}
