// The game's other XML readers (the stored map of the previous level, scene placement files)
// with texts that used to crash them: nested deeper than the stack allows, or cut inside a UTF-8
// sequence (the parser read past the end of such a text).
#include <gtest/gtest.h>

#include <string>

#include "core/files/File.h"
#include "game/core/SceneLoader.h"
#include "game/stage/KLoadGame.h"

namespace {

std::string Deep(const char* root) {
    std::string text = std::string("<") + root + ">";
    for (int i = 0; i < 40000; ++i) text += "<a>";
    for (int i = 0; i < 40000; ++i) text += "</a>";
    return text + "</" + root + ">";
}

TEST(HostileXml, ProfileMapIsRefused) {
    EXPECT_NE(KLoadGame::loadProfileDocument("<map><pot x=\"1\"/></map>"), nullptr);
    EXPECT_EQ(KLoadGame::loadProfileDocument(VR50::str(Deep("map").c_str())), nullptr);
    EXPECT_EQ(KLoadGame::loadProfileDocument("<map><pot name=\"\xE2\x82"), nullptr);
}

TEST(HostileXml, PlacementFileIsRefused) {
    const std::string deep = Deep("version");
    const std::string cut = "<version><entry id=\"logo\"><position_x>4\xF0\x9F";
    for (const std::string* text : {&deep, &cut}) {
        VR50::AddMemoryFile("hostile.xml", text->data(), uint32_t(text->size()));
        SceneLoader::getInstance()->load("hostile.xml", true);
        EXPECT_FALSE(SceneLoader::getInstance()->hasPlacement("logo"));
    }
    VR50::AddMemoryFile("hostile.xml", "", 0);
}

}  // namespace
