// Whole .p3d files: one VrProtoBuf::P3dFile message from the first byte to the last, no header.
// Reading parses from memory in one pass with messages nested at most 64 deep below the root
// (the limit of the library release the format was made with; protobuf 3.21 alone allows 99),
// requires every required field at every depth and the input to end at a message boundary.
// Writing is for tools and tests: the engine itself only reads these files.
#pragma once

#include <cstddef>
#include <string>

#include "core/base/str.h"

namespace VrProtoBuf {
class P3dFile;
}

namespace VR50 {

// Messages nested below the root message.
constexpr int kP3dNestingLimit = 64;

// Parses size bytes into message (cleared first). False on malformed input, a missing required
// field or nesting deeper than kP3dNestingLimit. An empty buffer is a valid, empty file.
[[nodiscard]] bool ParseP3dFile(const void* bytes, size_t size, VrProtoBuf::P3dFile* message);

// The message's bytes. Unless partial is set, a message missing a required field gives false
// and writes nothing (partial output lets tests make files that must fail to load).
[[nodiscard]] bool SerializeP3dFile(const VrProtoBuf::P3dFile& message, bool partial,
                                    std::string* bytes);
// Serialises the message into a file through the engine's file layer (written to a temporary
// file and renamed). Logs and answers false when it cannot.
[[nodiscard]] bool WriteP3dFile(const str& path, const VrProtoBuf::P3dFile& message,
                                bool partial = false);

}  // namespace VR50
