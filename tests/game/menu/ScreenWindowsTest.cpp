// The game's screen windows without the game: the options' movie-volume row as written; the
// outro's moods.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>

#include "game/core/ScriptBinding.h"
#include "game/menu/KOutroTokens.h"
#include "game/menu/TOptions.h"
#include "platform/window/Window.h"

namespace {

// Calls two static helpers directly, with no window or running game: one must return a spreadsheet
// row byte for byte, the other a mood word for a share.
TEST(OptionsWindow, TheMovieVolumeRowIsWrittenExactly) {
    EXPECT_EQ(std::string(TOptions::FlashVolumeRow("FLASH_volume", 75).c_str()),
              "<Row>\n"
              "<Cell ss:StyleID=\"s21\"><Data ss:Type=\"String\">FLASH_volume</Data></Cell>\n"
              "<Cell ss:StyleID=\"s21\"><Data ss:Type=\"String\">75</Data></Cell>\n"
              "</Row>");
}

TEST(OutroTokens, MoodOfEachShare) {
    struct Case {
        float value;
        const char* mood;
    };
    // Values sit close to the band edges: 0.2499 is still sad, 0.25 already normal; exactly 0 and
    // 1 have moods of their own, and shares outside that range give an empty string.
    const Case cases[] = {
        {0.0f, "stressed"}, {0.01f, "sad"},   {0.2499f, "sad"},  {0.25f, "normal"},
        {0.75f, "normal"},  {0.76f, "happy"}, {0.999f, "happy"}, {1.0f, "delighted"},
        {-0.5f, ""},        {1.5f, ""},
    };
    for (const Case& c : cases) {
        // Puts the share in a failure's message, as every case runs through the same expectation.
        SCOPED_TRACE(c.value);
        EXPECT_STREQ(KOutroTokens::moodFor(c.value).c_str(), c.mood);
    }
}

}  // namespace
