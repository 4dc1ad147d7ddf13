/*
 * Turns a folder into one pack image held in memory and writes it out in a single step. Collection
 * walks the tree and loads each file, a sort fixes the member order, and the layout code computes
 * all offsets before it emits a byte. The target file is touched only after those stages have
 * succeeded. The format must stay in step with the index reader in Pack.cpp.
 */
#include "core/files/PackWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/Log.h"
#include "core/files/FileWriter.h"
#include "core/files/Pack.h"
#include "core/files/Path.h"

namespace VR50 {

namespace {

// The largest signed 32-bit value. The index reader takes offsets and lengths as int32 and drops
// negative ones.
constexpr std::uint64_t kMaxPackBytes = 0x7FFFFFFF;

// Lowest byte first, the order ReadInt32 expects: 300 becomes 2C 01 00 00.
void PutInt32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// An empty file is a success with no bytes. fread returns 0 both at the end and on an error, so
// ferror has to tell them apart.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::FILE* file = OpenStreamToRead(path.c_str());
    if (file == nullptr) return false;
    bytes.clear();
    std::uint8_t chunk[65536];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

// Recurses with the path below the root, which becomes the member name. One unreadable file ends
// the whole walk, so a pack with files silently left out is not built.
bool Collect(const std::string& root, const std::string& below, std::vector<TPackMember>& members) {
    const std::string folder = below.empty() ? root : root + "/" + below;
    TDirectoryScan scan(str(folder.c_str()));
    str name;
    bool isFolder = false;
    while (scan.Next(name, &isFolder)) {
        const std::string entry(name.c_str());
        const std::string relative = below.empty() ? entry : below + "/" + entry;
        if (isFolder) {
            if (::strcasecmp(entry.c_str(), ".svn") == 0 ||
                ::strcasecmp(entry.c_str(), ".cvs") == 0)
                continue;
            if (!Collect(root, relative, members)) return false;
            continue;
        }
        // Keeps a pack that already lies in the folder from being packed into the new one.
        if (entry.find(".ldp") != std::string::npos) continue;
        TPackMember member;
        member.name = str(relative.c_str());
        if (!ReadWholeFile(root + "/" + relative, member.data)) {
            WriteLogLine(
                str::Format("Pack writer: cannot read %s/%s", root.c_str(), relative.c_str()));
            return false;
        }
        members.push_back(std::move(member));
    }
    return true;
}

}  // namespace

bool BuildPackImage(const std::vector<TPackMember>& members, std::vector<std::uint8_t>& image) {
    // The index size must be known first, because data offsets count from the file start. Names of
    // 5 and 7 bytes give 8 + 14 + 16 = 38, so the first member's data start at 38; if it has 10
    // bytes, the second starts at 48.
    std::uint64_t indexBytes = 8;
    for (const TPackMember& member : members) {
        const int n = member.name.ByteLength();
        if (n == 0 || n > 255) {
            WriteLogLine(str::Format("Pack writer: member name '%s' must have 1 to 255 bytes",
                                     member.name.c_str()));
            return false;
        }
        indexBytes += 1 + std::uint64_t(n) + 8;
    }
    std::uint64_t total = indexBytes;
    for (const TPackMember& member : members) total += member.data.size();
    if (total > kMaxPackBytes) {
        WriteLogLine("Pack writer: the pack would pass 2 GiB");
        return false;
    }

    // Nothing is cleared until every check has passed, so a refused build leaves the caller's
    // image as it was.
    image.clear();
    image.reserve(static_cast<std::size_t>(total));
    image.insert(image.end(), kPackMagic, kPackMagic + 4);
    PutInt32(image, static_cast<std::uint32_t>(members.size()));
    std::uint64_t offset = indexBytes;
    for (const TPackMember& member : members) {
        const int n = member.name.ByteLength();
        image.push_back(static_cast<std::uint8_t>(n));
        image.insert(image.end(), member.name.c_str(), member.name.c_str() + n);
        PutInt32(image, static_cast<std::uint32_t>(offset));
        PutInt32(image, static_cast<std::uint32_t>(member.data.size()));
        offset += member.data.size();
    }
    // The data must follow in the same order as the index loop, which assigned the offsets by
    // adding up these sizes.
    for (const TPackMember& member : members)
        image.insert(image.end(), member.data.begin(), member.data.end());
    return true;
}

bool CollectPackMembers(const str& folder, std::vector<TPackMember>& members) {
    members.clear();
    // Trailing separators go so that joined paths get a single one; a lone "/" is kept.
    std::string root(folder.c_str());
    while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();
    struct stat st;
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        WriteLogLine(str::Format("Pack writer: %s is not a folder", root.c_str()));
        return false;
    }
    if (!Collect(root, std::string(), members)) return false;
    // The walk's own order differs from plain name order: folder "a" is visited before "a.txt",
    // yet "a.txt" sorts before "a/x" because '.' is a lower byte than '/'.
    std::sort(members.begin(), members.end(), [](const TPackMember& a, const TPackMember& b) {
        return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    return true;
}

bool WriteFileAtomically(const str& path, const std::vector<std::uint8_t>& bytes) {
    int error = 0;
    if (ReplaceFileBytes(path.c_str(), bytes.data(), bytes.size(), &error)) return true;
    WriteLogLine(str::Format("Cannot write %s: %s", path.c_str(), std::strerror(error)));
    return false;
}

// The members and the finished image are in memory together, so the peak is about twice the size
// of the pack.
bool WritePackFile(const str& folder, const str& packPath) {
    std::vector<TPackMember> members;
    if (!CollectPackMembers(folder, members)) return false;
    std::vector<std::uint8_t> image;
    if (!BuildPackImage(members, image)) return false;
    return WriteFileAtomically(packPath, image);
}

}  // namespace VR50
