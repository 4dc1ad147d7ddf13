#include "game/disaster/KDisasterHandler.h"

#include "core/base/Color.h"
#include "core/base/Rect.h"
#include "core/files/StringTable.h"
#include "game/level/KLevelStage.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "platform/app/Platform.h"

using VR50::str;

namespace {

const char* const kFont = "fonts/highlander.mvec";
const VR50::TColorF kTextColour(1.0f, 1.0f, 1.0f, 1.0f);
// Navy (6, 37, 67) around the white text.
const VR50::TColorF kOutline(6.0f / 255.0f, 37.0f / 255.0f, 67.0f / 255.0f, 1.0f);
constexpr int kTextFlags = 1;
constexpr int kOutlineWidth = 2;

std::shared_ptr<KGameTextSprite> MakeLabel(const str& text, int size, int width, bool fromKey) {
    const VR50::TRect box(0, 0, width, 100);
    return fromKey ? CreateTextSpriteFromKey(text, kFont, size, box, kTextFlags, kTextColour, true,
                                             kOutlineWidth, kOutline)
                   : CreateTextSprite(text, kFont, size, box, kTextFlags, kTextColour, true,
                                      kOutlineWidth, kOutline);
}

str LookUp(const str& key) {
    VR50::TPlatform* platform = VR50::TPlatform::Get();
    VR50::TStringTable* table = platform ? platform->GetStringTable() : nullptr;
    // Without a string table (tools, tests) the key stands for its text.
    if (table == nullptr) return key;
    return table->GetString(key, str(), str(), str(), str(), str());
}

}  // namespace

int KDisasterHandler::warningCountdown = 0;

KDisasterHandler::KDisasterHandler() = default;

KDisasterHandler::~KDisasterHandler() = default;

void KDisasterHandler::attachToStage() {
    stage_ = std::dynamic_pointer_cast<KLevelStage>(getInputParent());
    windActive_ = false;
    dogsActive_ = false;
    fireActive_ = false;
}

void KDisasterHandler::showWarning(int seconds, const str& name, std::function<void()> onEnd,
                                   bool hint) {
    auto warning = std::make_shared<sWarning>();
    warning->name = name;
    auto panel = std::make_shared<KEntityUpdate>();
    addChild(panel, 0);
    panel->applySpec("hud_disaster");
    if (std::shared_ptr<KGameSprite> background = CreateSpriteFromAsset("events/popup")) {
        panel->addChild(background, 0);
        background->applySpec("hud_warning");
    }
    warning->label = MakeLabel("", 18, 250, false);
    if (warning->label) {
        panel->addChild(warning->label, 0);
        warning->label->applySpec("hud_disaster_label");
    }
    warning->time = MakeLabel("00", 30, 100, false);
    if (warning->time) {
        panel->addChild(warning->time, 0);
        warning->time->applySpec("hud_disaster_time");
        warning->time->setNumber(seconds);
    }
    if (hint) {
        if (std::shared_ptr<KGameTextSprite> hintLabel =
                MakeLabel("protectplants", 18, 250, true)) {
            panel->addChild(hintLabel, 0);
            hintLabel->applySpec("hud_disaster_label2");
            // The hint line carries the flashing texts; the first label stays empty.
            warning->label = hintLabel;
        }
    }
    const std::weak_ptr<KDisasterHandler> weak =
        std::static_pointer_cast<KDisasterHandler>(sharedUpdate());
    addMessage(
        [weak, warning, seconds] {
            if (const std::shared_ptr<KDisasterHandler> handler = weak.lock()) {
                handler->tickWarning(warning, seconds);
            }
        },
        0, 1, str());
    warning->countdown = seconds;
    warningCountdown = seconds;
    warning->end = std::move(onEnd);
    const std::weak_ptr<KEntityUpdate> weakPanel = panel;
    warning->panelRemoval = [weak, weakPanel] {
        const std::shared_ptr<KDisasterHandler> handler = weak.lock();
        const std::shared_ptr<KEntityUpdate> shown = weakPanel.lock();
        if (handler && shown) handler->removeChildDeferred(shown);
    };
}

void KDisasterHandler::tickWarning(const std::shared_ptr<sWarning>& warning, int phase) {
    const std::shared_ptr<KGameTextSprite>& label = warning->label;
    const std::shared_ptr<KGameTextSprite>& time = warning->time;
    if (!label || !time) return;
    if (warning->countdown < 0) {
        label->setVisible(false);
        time->setVisible(false);
        if (warning->panelRemoval) {
            const std::function<void()> removal = std::move(warning->panelRemoval);
            warning->panelRemoval = nullptr;
            removal();
        }
        if (warning->end) {
            const std::function<void()> end = std::move(warning->end);
            warning->end = nullptr;
            end();
        }
        return;
    }
    if (phase % 2 == 0) {
        label->setVisible(false);
        time->setVisible(true);
        time->setText(str::Format("%d", warning->countdown));
        --warning->countdown;
        warningCountdown = warning->countdown;
    } else {
        const int line = warning->countdown % 2 != 0 ? 1 : 2;
        time->setVisible(false);
        label->setVisible(true);
        label->setText(LookUp(str("event_") + warning->name + str::Format("_%d", line)));
    }
    const std::weak_ptr<KDisasterHandler> weak =
        std::static_pointer_cast<KDisasterHandler>(sharedUpdate());
    addMessage(
        [weak, warning, phase] {
            if (const std::shared_ptr<KDisasterHandler> handler = weak.lock()) {
                handler->tickWarning(warning, phase - 1);
            }
        },
        kStepMs, 1, str());
}
