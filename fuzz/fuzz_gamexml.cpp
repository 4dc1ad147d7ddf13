// A level file with its includes and linked blocks, read through the game's XML loader, then the
// same file read as a scene placement file. The input holds up to four files apart by zero bytes:
// the level, then "plantdefs.xml", "venue1.xml" and "scores.xml", the names shipped levels include.
#include <string_view>

#include "FuzzSupport.h"
#include "game/core/GameXml.h"
#include "game/core/SceneLoader.h"

using namespace VR50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kNames[] = {"level.xml", "plantdefs.xml", "venue1.xml", "scores.xml"};
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    for (const char* name : kNames) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        const std::size_t from = std::min(start, input.size());
        (void)fuzz::PutMemoryFile(name, data + from, end - from);
        start = end + 1;
    }
    str message;
    const auto resolved = loadXmlDocument(str(), str("level.xml"), true, nullptr);
    (void)findXmlError(resolved, message);
    if (resolved->root) {
        (void)getXmlChildInt(resolved->root, str("duration"), 0, 0);
        (void)getXmlAttribute(resolved->root, str("id"), str());
    }
    const auto unresolved = loadXmlDocument(str(), str("level.xml"), false, nullptr);
    (void)findXmlError(unresolved, message);
    SceneLoader::getInstance()->load(str("level.xml"), true);
    (void)SceneLoader::getInstance()->hasPlacement(str("x"));
    return 0;
}
