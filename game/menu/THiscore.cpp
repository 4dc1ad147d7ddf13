/*
 * Runs the high score screen as a small state machine. The state selects the local table, the
 * global table, a wait or an error; UpdateText() rebuilds the visible windows from it and
 * FillTable() writes the rows. Global scores take two requests, categories and then scores, which
 * OnTimer() polls, while OnMessage() turns button names into changes of state. The window script
 * reaches the screen through global functions bound to a Binder, and refreshes made here are
 * followed by the script's UpdateButtons(). The score client may be null, so code using it checks
 * first or relies on an earlier check.
 */
#include "game/menu/THiscore.h"

#include <lua.hpp>

#include "core/files/Settings.h"
#include "core/files/StringTable.h"
#include "core/script/Message.h"
#include "core/text/TextLayout.h"
#include "game/core/KScriptInterface.h"
#include "game/core/ScriptBinding.h"
#include "game/menu/MenuWindows.h"
#include "platform/app/Platform.h"
#include "platform/controls/Image.h"
#include "platform/controls/Text.h"
#include "platform/online/LdHiscores.h"

namespace {

// The globals the destructor clears. The list must match the names bound in the constructor, or a
// global would outlive its screen.
constexpr const char* kScriptFunctions[] = {
    "HSGetState",          "EligibleScoreAvailable", "ScoreAvailable", "UpdateText",
    "LaunchPrivacyPolicy", "SubmissionDone",         "ResetHighscore"};

// Everything a refresh hides first; the outlined ones with their four copies.
constexpr const char* kHiddenPlain[] = {
    "eligible",     "eligibleasterisk", "info",     "category",  "categorydown", "categoryup",
    "categoryleft", "categoryright",    "local",    "global",    "topplayers",   "congratulations",
    "dnq",          "rankvalue",        "scrollup", "scrolldown"};
constexpr const char* kHiddenOutlined[] = {"server", "error", "yourrank", "yourrankglobalinfo"};

// The binder of the screen that bound the globals last. It is weak, so it identifies that binder
// without keeping it alive.
std::weak_ptr<void> g_boundScreen;

// Falls back to the label itself while there is no platform or string table.
VR50::str Text(const char* label, const VR50::str& argument = VR50::str()) {
    VR50::TPlatform* platform = VR50::TPlatform::Get();
    VR50::TStringTable* strings = platform != nullptr ? platform->GetStringTable() : nullptr;
    return strings != nullptr ? strings->GetString(label, argument) : VR50::str(label);
}

VR50::str GameModeId(int mode) {
    // Modes count from 0 and the settings from 1: mode 0 reads "ldgamemodename1".
    return VR50::GetSetting(VR50::str::Format("ldgamemodename%d", mode + 1), "");
}

void ShowCell(VR50::TText* cell, const VR50::str& label) {
    if (cell == nullptr) return;
    cell->SetLabel(label);
    cell->SetVisible(true);
}

}  // namespace

// What the script's globals reach: the screen while it lives.
struct THiscore::Binder {
    // A plain pointer back to the screen that holds this binder in binder_; it is valid only while
    // that screen exists.
    THiscore* screen;

    int getState() { return screen->state_; }
    bool eligibleScoreAvailable() {
        // Only the yes or no answer is wanted here, so the output pointers stay null.
        return screen->client_ != nullptr &&
               screen->client_->GetEligibleScore(0, nullptr, nullptr, nullptr);
    }
    bool scoreAvailable() {
        return screen->client_ != nullptr &&
               screen->client_->GetEligibleScore(2, nullptr, nullptr, nullptr);
    }
    void updateText() { screen->UpdateText(); }
    void launchPrivacyPolicy() {
        if (VR50::TPlatform* platform = VR50::TPlatform::Get()) {
            platform->LaunchUrl(kPrivacyPolicyUrl);
        }
    }
    void submissionDone(bool ok) { screen->SubmissionDone(ok); }
    void resetHighscore() { screen->gameMode_ = 0; }
};

THiscore::THiscore() : binder_(std::make_shared<Binder>(Binder{this})) {
    if (KScriptInterface* settings = KScriptInterface::getInstance()) {
        client_ = settings->getMedalData();
    }
    game::BindGameGlobal("HSGetState", binder_, &Binder::getState);
    game::BindGameGlobal("EligibleScoreAvailable", binder_, &Binder::eligibleScoreAvailable);
    game::BindGameGlobal("ScoreAvailable", binder_, &Binder::scoreAvailable);
    game::BindGameGlobal("UpdateText", binder_, &Binder::updateText);
    game::BindGameGlobal("LaunchPrivacyPolicy", binder_, &Binder::launchPrivacyPolicy);
    game::BindGameGlobal("SubmissionDone", binder_, &Binder::submissionDone);
    game::BindGameGlobal("ResetHighscore", binder_, &Binder::resetHighscore);
    // Overwrites the mark of an earlier screen, whose destructor then knows that the globals are
    // no longer its own.
    g_boundScreen = binder_;
}

THiscore::~THiscore() {
    // A later screen may have bound its own functions already; those stay.
    if (g_boundScreen.lock() == binder_) {
        // Reached only by the screen that bound last. If screen B is built before screen A is
        // destroyed, A finds B's binder here and leaves the globals alone.
        g_boundScreen.reset();
        if (lua_State* state = game::GameScriptState()) {
            for (const char* name : kScriptFunctions) {
                // Assigning nil removes a Lua global, so the script cannot call into a destroyed
                // screen by these names.
                lua_pushnil(state);
                lua_setglobal(state, name);
            }
        }
    }
    binder_.reset();
}

void THiscore::PostChildrenInit(VR50::TWindowStyle& style) {
    VR50::TWindow::PostChildrenInit(style);
    // Starts the ticks that arrive in OnTimer(), without which a running request would never be
    // noticed as finished.
    SetTimer(kTimerMs, 1);
    if (KScriptInterface* settings = KScriptInterface::getInstance()) {
        settings->SetCurrentGameMode(0);
    }
    // Rows count from 0 here and from 1 in the window names: row 0 uses "name1", "score1", "1" and
    // "p1_1". A window that is missing leaves a null pointer, which the users of these arrays
    // check.
    for (int r = 0; r < kRows; ++r) {
        names_[r] = menu::FindText(this, VR50::str::Format("name%d", r + 1));
        scores_[r] = menu::FindText(this, VR50::str::Format("score%d", r + 1));
        ranks_[r] = menu::FindText(this, VR50::str::Format("%d", r + 1));
        badges_[r] =
            VR50::WindowCast<VR50::TImage>(menu::Find(this, VR50::str::Format("p1_%d", r + 1)));
        nameSizes_[r] = kStartFontSize;
    }
    // Slot 0 is the text itself and slots 1 to 4 are its shadow copies, such as
    // "gamemodeshadowleft".
    modeTexts_[0] = menu::FindText(this, "gamemodeshadow");
    if (modeTexts_[0] != nullptr) {
        for (int i = 0; i < 4; ++i) {
            modeTexts_[i + 1] =
                menu::FindText(this, VR50::str("gamemodeshadow") + menu::kShadowSuffixes[i]);
        }
    }
    // The lookups above must come first, since the refresh writes through the stored pointers.
    UpdateText();
    RunUpdateButtons();
}

void THiscore::RunUpdateButtons() {
    menu::RunLua("UpdateButtons();");
}

void THiscore::HideAll() {
    for (int r = 0; r < kRows; ++r) {
        const VR50::str row = VR50::str::Format("%d", r + 1);
        menu::ShowOutlined(this, "name" + row, false);
        menu::ShowOutlined(this, "score" + row, false);
        menu::ShowOutlined(this, row, false);
        if (badges_[r] != nullptr) badges_[r]->SetVisible(false);
    }
    for (const char* name : kHiddenPlain) menu::Show(this, name, false);
    for (const char* name : kHiddenOutlined) menu::ShowOutlined(this, name, false);
}

void THiscore::UpdateText() {
    // Starting from everything hidden means the blocks below only have to show what their state
    // needs, and nothing is left over from the state before.
    HideAll();
    const VR50::str mode = gameMode_ == 0   ? Text("gamemode1")
                           : gameMode_ == 1 ? Text("gamemode2")
                                            : VR50::str();
    for (VR50::TText* text : modeTexts_) {
        if (text != nullptr) text->SetLabel(mode);
    }
    // Runs before the blocks below, which add the notes that belong to each kind of table.
    if (state_ == kLocal || state_ == kGlobal) FillTable();
    if (state_ == kLocal) {
        if (client_ != nullptr && client_->GetEligibleScore(0, nullptr, nullptr, nullptr)) {
            menu::Show(this, "eligible", true);
            menu::Show(this, "eligibleasterisk", true);
        }
        menu::Show(this, "info", true);
    }
    if (state_ == kGlobal) {
        VR50::str name;
        const bool named = client_ != nullptr && client_->GetTableName(category_, &name);
        // The table name comes from the score client and is escaped so that its characters are not
        // taken as markup. Without a name the titles are still shown but keep the label they had.
        name = VR50::EscapeMarkup(name);
        if (menu::Find(this, "category") != nullptr) {
            for (const char* title : {"category", "categorydown", "categoryup"}) {
                menu::Show(this, title, true);
                if (VR50::TText* text = menu::FindText(this, title); text != nullptr && named) {
                    text->SetLabel(name);
                }
            }
            // These are the arrow buttons on most screens; only text windows take the name.
            for (const char* title : {"categoryleft", "categoryright"}) {
                if (VR50::TText* text = menu::FindText(this, title)) {
                    text->SetVisible(true);
                    if (named) text->SetLabel(name);
                }
            }
        }
        menu::ShowOutlined(this, "yourrankglobalinfo", true);
        int rank = 0;
        const bool ranked =
            client_ != nullptr && client_->GetEligibleScore(1, nullptr, &rank, nullptr);
        // The general rank note was shown just above; a submission result or a known rank each
        // replace it. Both can apply at once, and then the result and the rank appear together.
        if (submissionResult_ != 0) {
            menu::Show(this, submissionResult_ == 1 ? "congratulations" : "dnq", true);
            menu::ShowOutlined(this, "yourrankglobalinfo", false);
        }
        if (ranked) {
            menu::ShowOutlined(this, "yourrank", true);
            menu::LabelOutlined(this, "yourrank", Text("yourrank", VR50::str::Format("%d", rank)));
            menu::ShowOutlined(this, "yourrankglobalinfo", false);
        }
    }
    if (state_ == kFetchingCategories || state_ == kFetchingScores) {
        menu::ShowOutlined(this, "server", true);
    }
    if (state_ == kFailed) {
        menu::ShowOutlined(this, "error", true);
        menu::LabelOutlined(this, "error", errorText_);
    }
    // Stays last because it takes back windows the local block may just have shown.
    if (VR50::IsSettingOn("hiscorelocal")) {
        menu::Show(this, "info", false);
        menu::Show(this, "eligible", false);
        menu::Show(this, "eligibleasterisk", false);
    }
}

void THiscore::FillTable() {
    const bool localOnly = VR50::IsSettingOn("hiscorelocal");
    const bool global = state_ == kGlobal;
    // Without a client the count is 0, so the row loop below does not run and its unchecked use of
    // client_ is never reached.
    const int count = client_ != nullptr ? client_->GetNumScores(!global) : 0;
    if (global) {
        if (!localOnly) menu::Show(this, "global", true);
        // With 12 scores the offset stops at 7. With 3 scores this gives -2, which the next check
        // raises to 0, so the two checks must keep this order.
        if (scrollOffset_ > count - 5) scrollOffset_ = count - 5;
        if (scrollOffset_ < 0) scrollOffset_ = 0;
        menu::Show(this, "scrollup", scrollOffset_ > 0);
        menu::Show(this, "scrolldown", scrollOffset_ + kRows < count);
    } else {
        menu::Show(this, localOnly ? "topplayers" : "local", true);
        menu::Show(this, "scrollup", false);
        menu::Show(this, "scrolldown", false);
        // The local table always starts at its first score, and an offset left from the global
        // table must not carry over.
        scrollOffset_ = 0;
    }
    const bool badges = !localOnly && !VR50::IsSettingOn("hiscoreanon");
    // Declared outside the loops because the second one goes on from the row where the first
    // stopped.
    int r = 0;
    for (; r < kRows && scrollOffset_ + r < count; ++r) {
        int rank = 0;
        int score = 0;
        bool anonymous = false;
        VR50::str name;
        if (!client_->GetScore(!global, scrollOffset_ + r, &rank, &name, &anonymous, &score,
                               nullptr)) {
            // A score that cannot be read ends the table here; the rows from this one on are
            // treated as empty.
            break;
        }
        const VR50::str row = VR50::str::Format("%d", r + 1);
        // Names come from other players and the score service: shown as written, never as markup,
        // on one line.
        name = VR50::EscapeLine(name);
        ShowCell(names_[r], name);
        menu::LabelOutlined(this, "name" + row, name);
        // The shadow copies are shown only when the row has its main text, so no shadow stands
        // alone.
        menu::ShowOutlined(this, "name" + row, names_[r] != nullptr);
        // Has to follow the labelling, because the text bounds it measures depend on the new name.
        FitName(r);
        const VR50::str scoreText = VR50::str::Format("%d", score);
        ShowCell(scores_[r], scoreText);
        menu::LabelOutlined(this, "score" + row, scoreText);
        menu::ShowOutlined(this, "score" + row, scores_[r] != nullptr);
        const VR50::str rankText = VR50::str::Format("%d.", rank);
        ShowCell(ranks_[r], rankText);
        menu::LabelOutlined(this, row, rankText);
        menu::ShowOutlined(this, row, ranks_[r] != nullptr);
        // A badge needs a score that is not anonymous and both settings, "hiscorelocal" and
        // "hiscoreanon", switched off.
        if (badges_[r] != nullptr) badges_[r]->SetVisible(!anonymous && badges);
    }
    for (; r < kRows; ++r) {
        const VR50::str row = VR50::str::Format("%d", r + 1);
        for (const char* suffix : menu::kShadowSuffixes) {
            menu::Show(this, "name" + row + suffix, false);
            menu::Show(this, "score" + row + suffix, false);
            menu::Show(this, row + suffix, false);
        }
    }
}

// Shrinks the row's name one size at a time until it fits its cell (or the size reaches 1).
void THiscore::FitName(int row) {
    VR50::TText* cell = names_[row];
    if (cell == nullptr) return;
    const VR50::str base = VR50::str::Format("name%d", row + 1);
    // The row's own text comes first; the other four entries start as null and stay so where a
    // shadow copy does not exist.
    VR50::TText* copies[5] = {cell};
    for (int i = 0; i < 4; ++i)
        copies[i + 1] = menu::FindText(this, base + menu::kShadowSuffixes[i]);
    // A reference into the row's stored size, so the next refresh goes on from the size the
    // graphics already have.
    int& size = nameSizes_[row];
    while (size > 1) {
        bool fits = true;
        for (VR50::TText* text : copies) {
            if (text == nullptr) continue;
            const VR50::TRect bounds = text->GetTextBounds();
            fits = bounds.right < text->GetWidth() && bounds.top >= 0 &&
                   bounds.bottom <= text->GetHeight();
        }
        if (fits) break;
        --size;
        // The text and its shadows take the same size, otherwise the outline would no longer line
        // up with the letters.
        for (VR50::TText* text : copies) {
            if (text != nullptr && text->GetGraphic() != nullptr) text->GetGraphic()->SetSize(size);
        }
    }
}

void THiscore::SubmissionDone(bool ok) {
    state_ = kFetchingCategories;
    if (client_ != nullptr) client_->RequestCategories();
    // 1 shows "congratulations" and 2 shows "dnq", while 0 stands for no result. The value is kept
    // through both requests, since the message appears only once the global table is reached.
    submissionResult_ = ok ? 1 : 2;
    UpdateText();
    RunUpdateButtons();
}

bool THiscore::OnTimer() {
    // Only the two fetching states have a request to poll; in the others the tick does nothing.
    if (state_ != kFetchingCategories && state_ != kFetchingScores) return true;
    VR50::str message;
    // A missing client counts as a failure, so the screen goes to the error state instead of
    // waiting without end.
    const int result =
        client_ != nullptr ? client_->PollRequest(&message, nullptr) : VR50::kHiscoreFailed;
    if (result == VR50::kHiscoreRunning) return true;
    // The categories have arrived, so the scores are requested next. No refresh is needed, as both
    // fetching states show the same "server" text. client_ cannot be null here, because a null
    // client gave the failed result above.
    if (result == VR50::kHiscoreDone && state_ == kFetchingCategories) {
        state_ = kFetchingScores;
        client_->RequestScores(category_);
        return true;
    }
    if (result == VR50::kHiscoreDone) {
        state_ = kGlobal;
    } else {
        // The message is escaped because UpdateText() puts it into a label, where markup would be
        // interpreted.
        errorText_ = VR50::EscapeMarkup(message);
        state_ = kFailed;
    }
    UpdateText();
    RunUpdateButtons();
    menu::SetDirty();
    return true;
}

void THiscore::ChangeGameMode(int step, const char* hide, const char* show) {
    gameMode_ += step;
    // The two modes wrap round: a step of -1 from 0 gives 1, and a step of +1 from 1 gives 0.
    if (gameMode_ < 0) gameMode_ = 1;
    if (gameMode_ > 1) gameMode_ = 0;
    // Set before the request below, so that the scores are asked for with the new mode.
    if (client_ != nullptr) client_->SetRequestValue(VR50::kHiscoreGameMode, GameModeId(gameMode_));
    // Only the global table has to be fetched again; the local one is read anew by UpdateText().
    if (state_ == kGlobal) {
        state_ = kFetchingScores;
        if (client_ != nullptr) client_->RequestScores(category_);
    }
    // The result belonged to the mode that was shown before.
    submissionResult_ = 0;
    UpdateText();
    RunUpdateButtons();
    // Comes after the refresh and the script, so this choice of arrows is the one that remains.
    menu::Show(this, hide, false);
    menu::Show(this, show, true);
}

void THiscore::ChangeCategory(int step) {
    const int tables = client_ != nullptr ? client_->GetNumTables() : 0;
    category_ += step;
    // With 4 tables a step back from 0 leads to 3, and a step on from 3 leads to 0.
    if (category_ < 0) category_ = tables - 1;
    if (category_ >= tables) category_ = 0;
    // The categories are already known, so this enters the sequence at its second request.
    state_ = kFetchingScores;
    if (client_ != nullptr) client_->RequestScores(category_);
    UpdateText();
    RunUpdateButtons();
}

bool THiscore::OnMessage(VR50::TMessage* message) {
    if (message == nullptr || message->type_ != VR50::TMessage::kButtonPress) return false;
    const VR50::str name = message->name_;
    // The game mode can change only while a table is on screen. During a fetch or after an error
    // the press is left unhandled.
    const bool browsing = state_ == kLocal || state_ == kGlobal;
    if (name == "gamemodeleft" || name == "gamemoderight") {
        if (!browsing) return false;
        if (name == "gamemodeleft") {
            ChangeGameMode(-1, "gamemodeleft", "gamemoderight");
        } else {
            ChangeGameMode(+1, "gamemoderight", "gamemodeleft");
        }
        return true;
    }
    if (name == "categoryleft" || name == "categoryright") {
        ChangeCategory(name == "categoryleft" ? -1 : +1);
        return true;
    }
    if (name == "view") {
        // Opening the global table by hand must not repeat the message of an earlier submission.
        submissionResult_ = 0;
        state_ = kFetchingCategories;
        if (client_ != nullptr) client_->RequestCategories();
        UpdateText();
        RunUpdateButtons();
    } else if (name == "viewlocal") {
        state_ = kLocal;
        UpdateText();
        RunUpdateButtons();
    } else if (name == "scrollup" || name == "scrolldown") {
        // Moves by a full page without checking the range; on the global table the refresh below
        // limits the offset in FillTable(), and on the local table it is set back to 0.
        scrollOffset_ += name == "scrollup" ? -kRows : kRows;
        UpdateText();
        // The refresh hides the category arrows with the category title's shadow copies, whose
        // names they share; the script shows its buttons again after every change of content.
        RunUpdateButtons();
    }
    // The view and scroll buttons also end here: they are acted on above but, unlike the arrows,
    // still reported as unhandled.
    return false;
}
