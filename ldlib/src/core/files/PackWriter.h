// Builds ".ldp" packs. The engine only reads packs; the release tool and the
// tests make them with this code.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/str.h"

namespace VR50 {

struct TPackMember {
    str name;  // path relative to the assets folder, "/" separators, at most 255 bytes
    std::vector<std::uint8_t> data;
};

// Lays the members out as a pack image: the header, the index in member order,
// then the data in the same order. False (logged) when a name is empty or
// longer than 255 bytes, or the image would pass 2 GiB.
[[nodiscard]] bool BuildPackImage(const std::vector<TPackMember>& members,
                                  std::vector<std::uint8_t>& image);
// Collects every file below a folder (".svn" and ".cvs" folders and ".ldp"
// files left out) as members named by their path below it, in name order.
// False (logged) when the folder is missing or a file cannot be read.
[[nodiscard]] bool CollectPackMembers(const str& folder, std::vector<TPackMember>& members);
// Writes a pack of a folder's files to a file-system path, through a temporary
// file renamed into place.
[[nodiscard]] bool WritePackFile(const str& folder, const str& packPath);
// Writes bytes to a file-system path through a temporary file renamed into place.
[[nodiscard]] bool WriteFileAtomically(const str& path, const std::vector<std::uint8_t>& bytes);

}  // namespace VR50
