#pragma once

// Writes animation file data in both file forms, for tools that convert or generate animations
// and for tests that need files with exact contents. What the readers of AnimFile.h read back
// equals what was written, except what a form cannot carry: ".anm" files hold no timelines (the
// reader makes "main"), and versions 0 and 1 no frame alpha (read back as 1.0).

#include <cstdint>
#include <string>
#include <vector>

#include "core/anim/AnimFile.h"
#include "core/base/str.h"

namespace VR50 {

class TAnimFileWriter {
public:
    // The ".anm" bytes: version 1 writes four zero floats after the image record, versions above
    // 1 the frame alpha. A non-empty script is written after a "SCRP" marker; otherwise the file
    // ends with the frames.
    static std::vector<uint8_t> EncodeAnm(const TAnimFileData& data, int32_t version);
    // The XML document: img, framelist with every frame's attributes written out (no carrying
    // over), one timeline element per timeline, and the script when there is one.
    static std::string EncodeXml(const TAnimFileData& data);

    // Writes to an engine path through a temporary file, so a failure leaves no half file. False,
    // logged, when the file cannot be written.
    [[nodiscard]] static bool WriteAnm(const str& path, const TAnimFileData& data, int32_t version);
    [[nodiscard]] static bool WriteXml(const str& path, const TAnimFileData& data);
};

}  // namespace VR50
