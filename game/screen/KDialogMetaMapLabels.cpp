/*
 * Reads a level's saved results from the user profile and turns them into text, either as outlined
 * windows on the map or as a table of strings for the details dialog. Both paths go through one
 * lookup that picks the normal or hard key from the difficulty stored at that moment. Nothing is
 * cached here, so after a change of level or difficulty the labels stay stale until they are asked
 * for again.
 */
#include "game/screen/KDialogMetaMapLabels.h"

#include "core/base/Color.h"
#include "core/files/StringTable.h"
#include "game/core/KGameGlobal.h"
#include "game/sprite/SpriteFactory.h"
#include "platform/app/Platform.h"
#include "platform/window/Window.h"

using VR50::str;
using VR50::TColorF;
using VR50::TVec2;

namespace {

const TColorF kLabelColour(1, 69, 1, 255);
const TColorF kLabelShadow(245, 255, 216, 255);

// The four base names passed to ShadowLabel, each with its four direction variants. A label window
// whose name is not listed here would survive the next selection change and show under the new
// text.
const char* const kLabelNames[] = {
    "venuelab", "venuelabup", "venuelabdown", "venuelabright", "venuelableft",
    "levelab",  "levelabup",  "levelabdown",  "levelabright",  "levelableft",
    "bscore",   "bscoreup",   "bscoredown",   "bscoreright",   "bscoreleft",
    "bscore2",  "bscore2up",  "bscore2down",  "bscore2right",  "bscore2left",
};

// Without a platform or string table the key itself is shown.
str Localised(const str& label) {
    VR50::TStringTable* strings =
        VR50::TPlatform::Get() ? VR50::TPlatform::Get()->GetStringTable() : nullptr;
    return strings ? strings->GetString(label) : label;
}

bool HardSelected() {
    return KGameGlobal::getUserInt("selected_difficulty", 0) == 1;
}

// Level 7 on hard reads "score_level_hard7"; a value never saved counts as 0.
int LevelValue(const char* normal, const char* hard, int level) {
    return KGameGlobal::getUserInt(str::Format("%s%d", HardSelected() ? hard : normal, level), 0);
}

// Outlined text made by "scripts/shadowtext.lua" as children of the map window, so that the
// labels go with the map.
void ShadowLabel(VR50::TWindow* map, const str& text, int width, int height, TVec2 position,
                 int size, int offset, const char* name, int flags) {
    RunShadowTextScript(map, text, width, height, kLabelColour, kLabelShadow, position, size,
                        offset, name, flags, name);
}

}  // namespace

int ShowMapLevelLabels(VR50::TWindow* map, int venue, int level) {
    // Read before the null check, so a caller without a map still gets the score.
    const int best = LevelValue("score_level", "score_level_hard", level);
    if (map == nullptr) return best;

    // The previous level's labels: removed and freed, so one set stays however often the
    // selection changes.
    for (const char* name : kLabelNames) {
        VR50::TWindow* label = map->FindChildWindow(name, -1);
        // The search must not yield the map itself, which would then be deleted.
        if (label == nullptr || label == map || label->GetParent() == nullptr) continue;
        (void)label->GetParent()->RemoveChild(label);
        // Freed only after its parent has let go of it.
        delete label;
    }

    // Indexed by venue number, so entry 0 is just padding. Venue 3 lands at x = 375 - 14 = 361; a
    // venue outside 1 to 5 stays at 375.
    static const int kVenueShift[] = {0, 2, 30, -14, 25, 34};
    const int dx = venue >= 1 && venue <= 5 ? kVenueShift[venue] : 0;
    const int venueBox = venue == 3 ? 170 : 150;
    ShadowLabel(map, "#" + Localised(str::Format("venue_name_%d", venue)), venueBox, 70,
                TVec2(float(375 + dx), 673), 24, 2, "venuelab", 0);
    ShadowLabel(map, "#" + Localised("Level") + str::Format(" %d", level), 2000, 1000,
                TVec2(570, 675), 18, 2, "levelab", 0);
    ShadowLabel(map, "#" + Localised("best_score"), 2000, 1000, TVec2(365, 732), 18, 2, "bscore",
                0);
    ShadowLabel(map, str::Format("%d", best), 200, 100, TVec2(300, 732), 18, 1, "bscore2", 2);
    return best;
}

std::map<str, str> MapLevelDetails(int level) {
    // A saved 1200 becomes "#1200", a missing value "#0".
    auto value = [level](const char* normal, const char* hard) {
        return "#" + str::Format("%d", LevelValue(normal, hard, level));
    };
    std::map<str, str> globals;
    globals["score"] = value("score_level", "score_level_hard");
    globals["levelTokens"] = value("tokens_level", "tokens_level_hard");
    globals["level"] = "#" + Localised("Level");
    globals["levelvalue"] = "#" + str::Format(" %d", level);
    globals["timeleft"] = value("time_left_level", "time_left_level_hard");
    globals["color"] = value("Color_sec", "Color_sec_hard");
    globals["attended"] = value("Customer_sec", "Customer_sec_hard");
    globals["chain"] = value("Chaining_sec", "Chaining_sec_hard");
    return globals;
}
