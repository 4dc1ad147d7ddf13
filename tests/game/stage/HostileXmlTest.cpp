// The game's other XML readers (the stored map of the previous level, scene placement files)
// with texts that used to crash them: nested deeper than the stack allows, or cut inside a UTF-8
// sequence (the parser read past the end of such a text).
#include <gtest/gtest.h>

#include <string>

#include "core/files/File.h"
#include "game/core/SceneLoader.h"
#include "game/core/TestFiles.h"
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

// The saved map is a value of the preferences file, which a player can be handed: one element of
// 80,000 attributes (869 KB) held a level's load for a minute, the parser comparing each
// attribute with every one before it. The count refuses it before the parser sees it.
TEST(HostileXml, ProfileMapOfManyAttributesIsRefusedUnread) {
    std::string text = "<Version><mapobjects><pot1";
    for (int i = 0; i < 80000; ++i) text += " a" + std::to_string(i) + "=\"1\"";
    text += "><standPos>1</standPos></pot1></mapobjects></Version>";
    const game_test::LogCapture log;
    EXPECT_FALSE(KLoadGame::loadProfileDocument(VR50::str(text.c_str())));
    EXPECT_TRUE(
        log.Contains("profile map: XML document with up to 80000 attributes in one "
                     "element is over the 64 allowed; not read"))
        << log.Text();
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
