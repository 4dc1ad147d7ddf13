#include "game/screen/KTutorial.h"

#include <cstdio>

#include "core/base/Log.h"
#include "game/core/GameXml.h"
#include "game/entity/KGameState.h"
#include "game/hud/KButton.h"
#include "game/screen/KPopUpTutorial.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"

using VR50::str;
using VR50::TVec2;

namespace {

std::weak_ptr<KTutorial> gInstance;

// Buttons: the game's green pill with a white label.
const char* const kButton = "buttons/button1";
const char* const kButtonOver = "buttons/button1_over";
const char* const kButtonDown = "buttons/button1_down";
const char* const kButtonFont = "fonts/highlander.mvec";
constexpr int kButtonTextSize = 28;

// A dialog's text: the string table's, or the stage's lookup where there is no table.
str LabelText(const str& label) {
    return KStage::getLabel(label);
}

VR50::TColorF ReadColour(const TiXmlElement* element, const char* name, VR50::TColorF fallback) {
    const str text = getXmlAttribute(element, name, str());
    float r = 0, g = 0, b = 0, a = 1;
    const int read = std::sscanf(text.c_str(), "%f %f %f %f", &r, &g, &b, &a);
    if (read < 3) return fallback;
    return VR50::TColorF(r / 255.0f, g / 255.0f, b / 255.0f, read == 4 ? a : 1.0f);
}

TVec2 ReadPosition(const TiXmlElement* element, TVec2 fallback) {
    return TVec2(float(getXmlAttributeInt(element, "x", int(fallback.x))),
                 float(getXmlAttributeInt(element, "y", int(fallback.y))));
}

}  // namespace

KTutorial::KTutorial() = default;

KTutorial::~KTutorial() = default;

std::shared_ptr<KTutorial> KTutorial::make() {
    auto tutorial = std::make_shared<KTutorial>();
    if (!tutorial->loadDialogs(kDialogFile)) {
        VR50::LogWarning("The tutorial's dialogs were not read: the built-in ones stand in");
    }
    gInstance = tutorial;
    return tutorial;
}

std::shared_ptr<KTutorial> KTutorial::getInstance() {
    return gInstance.lock();
}

void KTutorial::addFallbackDialogs() {
    struct Fallback {
        const char* kind;
        const char* background;
        float x, y;
        bool shade;
        const char* title;
        sDialogButton buttons[2];
    };
    static const Fallback kFallbacks[] = {
        {"INTRO",
         "backgrounds/dialogintro",
         512,
         384,
         true,
         "intro_title",
         {{"intro_start", "dialog_start", "doneIntro", TVec2(149, 156)}, {}}},
        {"LOSE",
         "backgrounds/lose2",
         462,
         384,
         true,
         "lose_title",
         {{"lose_tryagain", "dialog_tryagain", "retry", TVec2(83, 191)},
          {"lose_menu", "dialog_menu", "menu", TVec2(258, 191)}}},
        {"WIN",
         "backgrounds/win",
         462,
         384,
         false,
         "win_title",
         {{"win_continue", "dialog_continue", "win", TVec2(298, 296)}, {}}},
        {"WIN_LEVEL50",
         "backgrounds/win",
         462,
         384,
         false,
         "win_title",
         {{"win_continue", "dialog_continue", "win", TVec2(298, 296)}, {}}},
        {"WIN_BLOCKED_HARD",
         "backgrounds/win",
         462,
         384,
         false,
         "win_title",
         {{"win_continue", "dialog_continue", "win", TVec2(298, 296)}, {}}},
    };
    for (const Fallback& fallback : kFallbacks) {
        if (dialogs_.count(fallback.kind) != 0) continue;
        VR50::LogWarning("Tutorial dialog \"%s\" missing: the built-in one stands in",
                         fallback.kind);
        sDialog dialog;
        dialog.background = fallback.background;
        dialog.position = TVec2(fallback.x, fallback.y);
        dialog.shade = fallback.shade;
        sDialogText title;
        title.name = fallback.title;
        title.font = "fonts/highlander.mvec";
        title.size = 34;
        title.flags = 1;
        title.box = VR50::TRect(-180, -24, 180, 24);
        title.position = TVec2(0, -200);
        title.colour = VR50::TColorF(1, 1, 1, 1);
        dialog.texts.push_back(title);
        for (const sDialogButton& button : fallback.buttons) {
            if (button.name.IsNotEmpty()) dialog.buttons.push_back(button);
        }
        dialogs_[fallback.kind] = std::move(dialog);
    }
}

bool KTutorial::loadDialogs(const str& fileName) {
    dialogs_.clear();
    const std::shared_ptr<sDocumentData> data = loadXmlDocument(str(), fileName, true, nullptr);
    str error;
    if (findXmlError(data, error) || !data->root) {
        VR50::LogWarning("Tutorial dialogs not read: %s", error.c_str());
        addFallbackDialogs();
        return false;
    }
    for (const TiXmlElement* element = data->root->FirstChildElement("dialog"); element;
         element = element->NextSiblingElement("dialog")) {
        sDialog dialog;
        dialog.background = getXmlAttribute(element, "background", str());
        dialog.position = ReadPosition(element, dialog.position);
        dialog.shade = getXmlAttributeInt(element, "shade", 0) != 0;
        for (const TiXmlElement* text = element->FirstChildElement("text"); text;
             text = text->NextSiblingElement("text")) {
            dialog.texts.push_back(readText(text));
        }
        for (const TiXmlElement* button = element->FirstChildElement("button"); button;
             button = button->NextSiblingElement("button")) {
            sDialogButton made;
            made.name = getXmlAttribute(button, "name", str());
            made.label = getXmlAttribute(button, "label", str());
            made.state = getXmlAttribute(button, "state", str());
            made.position = ReadPosition(button, TVec2());
            dialog.buttons.push_back(made);
        }
        dialogs_[getXmlAttribute(element, "kind", str())] = std::move(dialog);
    }
    addFallbackDialogs();
    return true;
}

KTutorial::sDialogText KTutorial::readText(const TiXmlElement* element) {
    sDialogText text;
    text.name = getXmlAttribute(element, "name", str());
    text.label = getXmlAttribute(element, "label", str());
    text.font = getXmlAttribute(element, "font", str());
    text.size = getXmlAttributeInt(element, "size", text.size);
    text.flags = getXmlAttributeInt(element, "flags", 0);
    const int w = getXmlAttributeInt(element, "w", 300);
    const int h = getXmlAttributeInt(element, "h", 60);
    // Centred text boxes stand around their position; others hang from it.
    text.box = text.flags == 1 ? VR50::TRect(-w / 2, -h / 2, w - w / 2, h - h / 2)
                               : VR50::TRect(0, 0, w, h);
    text.position = ReadPosition(element, TVec2());
    text.colour = ReadColour(element, "colour", text.colour);
    text.outlineWidth = getXmlAttributeInt(element, "outline_width", 0);
    text.outline = text.outlineWidth > 0;
    text.outlineColour = ReadColour(element, "outline", text.outlineColour);
    return text;
}

void KTutorial::setState(const str& state) {
    state_ = state.IsEmpty() ? str(kIdle) : state;
    const auto it = callbacks_.find(state_);
    if (it == callbacks_.end() || !it->second) return;
    // The callback may replace itself or end the run; it runs on a copy.
    const std::function<void()> callback = it->second;
    callback();
}

void KTutorial::setStateCallback(const str& state, std::function<void()> callback) {
    callbacks_[state] = std::move(callback);
}

void KTutorial::onEvent(const str& event) {
    events_.push_back(event);
}

void KTutorial::addShadeSprite(const std::shared_ptr<KEntityUpdate>& shade) {
    shades_.push_back(shade);
}

void KTutorial::setShadeVisible(bool visible) {
    if (shades_.empty()) return;
    if (const std::shared_ptr<KEntityUpdate> shade = shades_.front().lock()) {
        shade->getGameState()->setState(visible ? 1 : 0);
    }
}

std::shared_ptr<KEntityDisplay> KTutorial::findPopUp(const str& kind) const {
    const auto it = open_.find(kind);
    return it == open_.end() ? nullptr : it->second;
}

std::shared_ptr<KPopUpTutorial> KTutorial::buildPopUp(const sDialog& dialog) {
    auto popUp = std::make_shared<KPopUpTutorial>(dialog.background, -1);
    addChild(popUp, kPopUpDepth);
    popUp->createBackground();
    popUp->setPosition(dialog.position);
    for (const sDialogText& text : dialog.texts) {
        auto sprite = CreateTextSprite(text.label.IsEmpty() ? str() : LabelText(text.label),
                                       text.font, text.size, text.box, text.flags, text.colour,
                                       text.outline, text.outlineWidth, text.outlineColour);
        if (!sprite) continue;
        popUp->addChildNamed(sprite, text.name, 10);
        sprite->setPosition(text.position);
    }
    const std::weak_ptr<KTutorial> weak = std::dynamic_pointer_cast<KTutorial>(sharedDisplay());
    for (const sDialogButton& made : dialog.buttons) {
        auto button = std::make_shared<KButton>(kButton, kButtonOver, kButtonDown, str(), str(),
                                                made.position);
        popUp->addChildNamed(button, made.name, 10);
        button->resetImage();
        // Frame pictures come placed for the screen's centre; on a button they stand on it.
        for (const auto& picture : *button->getChildren()) picture.second->setPositionXY(0, 0);
        if (auto label = CreateTextSprite(
                LabelText(made.label), kButtonFont, kButtonTextSize, VR50::TRect(-78, -22, 78, 22),
                1, VR50::TColorF(1, 1, 1, 1), true, 2, VR50::TColorF(0.16f, 0.33f, 0.09f, 1))) {
            button->addChild(label, 1);
            label->setPositionXY(0, -2);
        }
        const str state = made.state;
        button->setStateCallback(KButton::kReleased, [weak, state] {
            if (const std::shared_ptr<KTutorial> tutorial = weak.lock()) tutorial->setState(state);
        });
    }
    return popUp;
}

std::shared_ptr<KEntityDisplay> KTutorial::showPopUp(const str& kind) {
    if (const std::shared_ptr<KEntityDisplay> shown = findPopUp(kind)) return shown;
    const auto it = dialogs_.find(kind);
    if (it == dialogs_.end()) return nullptr;
    const std::shared_ptr<KPopUpTutorial> popUp = buildPopUp(it->second);
    open_[kind] = popUp;
    if (it->second.shade && shadingDialogs_++ == 0) setShadeVisible(true);
    return popUp;
}

void KTutorial::closePopUp(const str& kind) {
    const auto it = open_.find(kind);
    if (it == open_.end()) return;
    const std::shared_ptr<KPopUpTutorial> popUp = it->second;
    open_.erase(it);
    // A button of the pop-up may be what closes it: it leaves after the current pass.
    removeChildDeferred(popUp);
    const auto dialog = dialogs_.find(kind);
    if (dialog != dialogs_.end() && dialog->second.shade && --shadingDialogs_ == 0) {
        setShadeVisible(false);
    }
}

std::shared_ptr<KGameSprite> KTutorial::getPopUpSprite(
    const std::shared_ptr<KEntityDisplay>& popUp) {
    const auto message = std::dynamic_pointer_cast<KPopUpMessage>(popUp);
    return message ? message->getSprite() : nullptr;
}
