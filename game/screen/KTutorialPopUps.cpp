// A state's pop-up built from its element (texts, buttons, arrows), and showing and closing the
// pop-ups of states and named dialogs.
#include <cstring>

#include "core/base/Color.h"
#include "core/base/Log.h"
#include "core/base/Rect.h"
#include "game/core/GameXml.h"
#include "game/core/Milliseconds.h"
#include "game/core/WeakBind.h"
#include "game/hud/KButton.h"
#include "game/screen/KPopUpTutorial.h"
#include "game/screen/KTutorial.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"

using VR50::str;
using VR50::TColorF;
using VR50::TVec2;

namespace {

// Pop-up texts are dark green inside a cream outline, and button captions swap the two colours.
// Black is for a text with no key, which gets an outline width of 0.
const TColorF kDarkGreen(0.003f, 0.27f, 0.003f, 1.0f);
const TColorF kCream(0.96f, 1.0f, 0.84f, 1.0f);
const TColorF kBlack(0.0f, 0.0f, 0.0f, 1.0f);
constexpr int kOutlineWidth = 2;
constexpr int kCaptionDepth = 5;

// A null element reads as empty text, the same result as a missing child, so callers need only one
// test.
str ChildText(const TiXmlElement* element, const char* name) {
    return element ? getXmlChildText(element, name, str()) : str();
}

// Names the entity after its placement and applies it; without a name the location stands.
void Place(KEntityDisplay& entity, const TiXmlElement* element, TVec2 location) {
    entity.setPosition(location);
    const str drawSpec = getXmlAttribute(element, "drawSpec", str());
    // Leaving here keeps an unnamed entity at its location and spares it a build() under an empty
    // name.
    if (drawSpec.IsEmpty()) return;
    entity.setName(drawSpec);
    entity.build();
}

}  // namespace

// Returns null for a null element or when no sprite could be created, so callers test the result
// before adding it. Numbers missing from the element read as 0, and a missing "sizeRect" gives a
// box of 0 by 0. Only captions arrive without one, because parsePopUpData leaves such texts out.
std::shared_ptr<KGameTextSprite> makeTextSprite(const TiXmlElement* text, const str& prefix,
                                                eTutorialTextStyle style) {
    if (!text) return nullptr;
    const str font = ChildText(text, "font");
    const int size = getXmlChildInt(text, "size", 0, 0);
    const TVec2 location = parseLocation(text);
    const TiXmlElement* sizeRect = text->FirstChildElement("sizeRect");
    const int w = sizeRect ? getXmlChildInt(sizeRect, "w", 0, 0) : 0;
    const int h = sizeRect ? getXmlChildInt(sizeRect, "h", 0, 0) : 0;
    const VR50::TRect box(0, 0, w, h);
    const str label = ChildText(text, "label");
    const int flags = parseTextFlags(text->FirstChildElement("flags"));
    // The state's name goes in front of the label, so "_title" in state "LOSE" looks up
    // "LOSE_title". "TITLE_TUTORIAL" stays bare, which lets all states share one title text.
    // Captions pass an empty prefix and use their label as it is.
    const str key = label == "TITLE_TUTORIAL" ? label : prefix + label;
    // Texts come through the stage's lookup: the string table, or a tool's stand-in for it.
    std::shared_ptr<KGameTextSprite> sprite;
    // The style has to be tested before the key: a caption with an empty key must still get the
    // caption colours, not the black of the last branch.
    if (style == eTutorialTextStyle::kCaption) {
        // A button's caption names its text elsewhere ("name"); an empty key is not looked up.
        sprite = CreateTextSprite(key.IsNotEmpty() ? KStage::getLabel(key) : str(), font, size, box,
                                  flags, kCream, true, kOutlineWidth, kDarkGreen);
    } else if (key.IsNotEmpty()) {
        sprite = CreateTextSprite(KStage::getLabel(key), font, size, box, flags, kDarkGreen, true,
                                  kOutlineWidth, kCream);
    } else {
        // Reached only when prefix and label are both empty, since a state name alone already
        // makes a key.
        sprite = CreateTextSprite(str(), font, size, box, flags, kBlack, false, 0, kBlack);
    }
    // Our text sprites stand centred on their position: the box's corner goes to the location.
    if (sprite) Place(*sprite, text, location + TVec2(float(w / 2), float(h / 2)));
    return sprite;
}

// The element must not be null. The result is null when "graphics" is missing, and parsePopUpData
// then goes on to the next button. Callbacks are not set here, because they depend on the state
// the button belongs to.
std::shared_ptr<KEntityInput> makeButton(const TiXmlElement* element) {
    const TiXmlElement* graphics = element->FirstChildElement("graphics");
    if (!graphics) {
        VR50::LogWarning("Tutorial: a button without \"graphics\" is left out");
        return nullptr;
    }
    auto button =
        std::make_shared<KButton>(ChildText(graphics, "normal"), ChildText(graphics, "rollOver"),
                                  ChildText(graphics, "press"), str(), str(), TVec2());
    button->setPosition(parseLocation(element));
    button->resetImage();
    // Frame pictures come placed for the screen's centre; on a button they stand on it.
    for (const auto& picture : *button->getChildren()) picture.second->setPositionXY(0, 0);
    const TiXmlElement* label = element->FirstChildElement("label");
    const TiXmlElement* text = label ? label->FirstChildElement("text") : nullptr;
    if (text) {
        // The caption's location counts from the button's centre: (-78, -17) with a box of 156 by
        // 44 puts the text at (0, 5).
        if (std::shared_ptr<KGameTextSprite> caption =
                makeTextSprite(text, str(), eTutorialTextStyle::kCaption)) {
            // The shown text comes from "name" beside the "text" element, for example
            // "dialog_start". It replaces whatever makeTextSprite put in, while font, box and
            // colours stay.
            caption->setText(KStage::getLabel(ChildText(label, "name")));
            button->addChild(caption, kCaptionDepth);
            caption->registerForRebuild();
        }
    }
    const str drawSpec = getXmlAttribute(element, "drawSpec", str());
    // Unlike Place, this names and builds the button even when "drawSpec" is empty.
    button->setName(drawSpec);
    button->build();
    return button;
}

// The id is appended as it stands, so id "3" asks for "tutorial/arrow3". The caller skips an arrow
// whose sprite comes back null.
std::shared_ptr<KGameSprite> makeArrowSprite(const str& id) {
    return CreateSpriteFromAsset(str("tutorial/arrow") + id);
}

// Fills record.popup from "popupdata". A state without that element keeps a null pop-up, which is
// allowed: showTutorialPopUp then shows nothing and parseArrows refuses arrows. The record must
// already hold its location.
void parsePopUpData(const TiXmlElement* state, sStateData& record, const str& stateName,
                    const std::shared_ptr<KTutorial>& tutorial) {
    const TiXmlElement* data = state->FirstChildElement("popupdata");
    if (!data) return;
    auto popUp = std::make_shared<KPopUpTutorial>(ChildText(data, "background"), -1);
    // Stored before any child is built, so code that asks for this state in the meantime gets the
    // same pop-up.
    record.popup = popUp;
    popUp->createBackground();
    for (const TiXmlElement* text = data->FirstChildElement("text"); text;
         text = text->NextSiblingElement("text")) {
        if (!text->FirstChildElement("sizeRect")) {
            VR50::LogWarning("Tutorial: a text of \"%s\" without \"sizeRect\" is left out",
                             stateName.c_str());
            continue;
        }
        if (auto sprite = makeTextSprite(text, stateName, eTutorialTextStyle::kPopUp)) {
            popUp->addChild(sprite, 0);
        }
    }
    const std::weak_ptr<KTutorial> weak = tutorial;
    for (const TiXmlElement* element = data->FirstChildElement("button"); element;
         element = element->NextSiblingElement("button")) {
        const std::shared_ptr<KEntityInput> button = makeButton(element);
        if (!button) continue;
        const str transition = ChildText(element, "transition");
        // makeButton returns the general input type, while the release callbacks below belong to
        // KButton.
        auto* pushButton = dynamic_cast<KButton*>(button.get());
        if (const TiXmlElement* function = element->FirstChildElement("function")) {
            // The function of the tutorial that built the button, never of a later screen's.
            if (pushButton) {
                // The tutorial owns this pop-up through its cache, so a callback holding the
                // tutorial strongly would close an ownership cycle and neither would be freed.
                pushButton->setStateCallback(KButton::kReleased,
                                             weakBind(tutorial, &KTutorial::callFunction,
                                                      getXmlAttribute(function, "id", str())));
            }
        }
        // kNext goes through closePopUp, which takes the pop-up away and sends the event itself if
        // the state is still current. Another transition is only sent as an event, and nothing is
        // closed here. A button with neither "transition" nor "function", such as
        // "confirm_button_ok" in the built-in dialogs, gets no release callback in this function.
        if (pushButton && transition == KTutorial::kNext) {
            pushButton->setStateCallback(KButton::kReleased,
                                         weakBind(tutorial, &KTutorial::closePopUp, stateName));
        } else if (pushButton && transition.IsNotEmpty()) {
            pushButton->setStateCallback(KButton::kReleased,
                                         weakBind(tutorial, &KTutorial::onEvent, transition));
        }
        popUp->addChild(button, 0);
        if (pushButton) pushButton->resetImage();
    }
    // The position must be final, including any placement by name below, before parseArrows runs,
    // because arrows are stored relative to it.
    popUp->setPosition(record.location);
    const str drawSpec = getXmlAttribute(state, "drawSpec", str());
    if (drawSpec.IsNotEmpty()) {
        popUp->setName(drawSpec);
        popUp->build();
    }
}

// Must run after parsePopUpData, which creates and places the pop-up. Every child element of
// "arrows" counts as an arrow, whatever its tag.
void parseArrows(const TiXmlElement* state, sStateData& record) {
    const TiXmlElement* arrows = state->FirstChildElement("arrows");
    if (!arrows) return;
    if (!record.popup) {
        VR50::LogWarning("Tutorial: arrows of \"%s\" need a pop-up",
                         getXmlAttribute(state, "id", str()).c_str());
        return;
    }
    for (const TiXmlElement* element = arrows->FirstChildElement(); element;
         element = element->NextSiblingElement()) {
        const TVec2 location = parseLocation(element);
        const str id = getXmlAttribute(element, "id", str());
        std::shared_ptr<KGameSprite> sprite = makeArrowSprite(id);
        // Skipping here keeps the arrow out of both the pop-up and record.arrows, so each listed
        // arrow has a sprite.
        if (!sprite) continue;
        record.popup->addChild(sprite, 0);
        auto arrow = std::make_shared<sArrowData>();
        arrow->sprite = sprite;
        arrow->id = id;
        record.arrows.push_back(arrow);
        // The location is on the screen; the arrow sits in the pop-up.
        sprite->setPosition(location - record.popup->getPosition());
        const str drawSpec = getXmlAttribute(element, "drawSpec", str());
        if (drawSpec.IsNotEmpty()) {
            sprite->setName(drawSpec);
            sprite->build();
        }
    }
}

// "WIN" may stand anywhere in the name, in capitals, so "WIN_BLOCKED_HARD" counts as a dialog. A
// lesson whose id happens to contain "WIN" would count too, and closeDialogs would close it.
bool KTutorial::isDialogName(const str& name) {
    return name == "INTRO" || name == "LOSE" || name == "CONFIRM" ||
           std::strstr(name.c_str(), "WIN") != nullptr;
}

std::shared_ptr<KPopUpTutorial> KTutorial::showTutorialPopUp(const str& name) {
    if (isDialogName(name)) dialogShown_ = true;
    const std::shared_ptr<sStateData> record = getStateData(name);
    // A name with no state only plays the pop-up sound, whereas a state without a pop-up returns
    // null silently.
    if (!record) {
        (void)PlaySoundAsset("audio/sfx/ui_popup_tutorial", false);
        return nullptr;
    }
    if (!record->popup || !popUpLayer_) return nullptr;
    popUpLayer_->addChild(record->popup, 0);
    // Records are cached and closePopUp hides the pop-up, so a repeated showing has to make it
    // visible again.
    record->popup->setVisible(true);
    record->popup->setCloseCallback(weakBind(sharedTutorial(), &KTutorial::closePopUp, name));
    // The shade is only switched on here; closePopUp decides when it goes off.
    if (record->pauseGame) setShadeVisible(true);
    // With timeToShow at 0 the pop-up stays until something closes it. The old timer is removed
    // first, so showing the pop-up again starts the full time afresh, not the rest of the earlier
    // one.
    if (record->timeToShow > 0) {
        record->popup->removeMessage(kNextTimer);
        record->popup->addMessage(weakBind(sharedTutorial(), &KTutorial::closePopUp, name),
                                  DelayMs(record->timeToShow), 1, kNextTimer);
    }
    return record->popup;
}

std::shared_ptr<KEntityDisplay> KTutorial::showPopUp(const str& kind) {
    return showTutorialPopUp(kind);
}

void KTutorial::closePopUp(const str& name) {
    if (isDialogName(name)) dialogShown_ = false;
    // Sent before the shade is settled: current_ is read again below, and by then the event may
    // have moved the tutorial to its next state. Closing a pop-up that is not the current state's
    // sends nothing.
    if (name == current_) onEvent(kNext);
    const std::shared_ptr<sStateData> record = getStateData(name);
    if (!record) return;
    if (record->popup) {
        // Off the screen at once: the layer lets go of it only after its next pass, and what
        // opens in its place (the next step, a question) is drawn from this frame on.
        record->popup->setVisible(false);
        if (popUpLayer_) popUpLayer_->removeChildDeferred(record->popup);
        // A pop-up closed by its button still has its timer pending, and that timer could call
        // closePopUp a second time.
        record->popup->removeMessage(kNextTimer);
    }
    // While the tutorial is active, the shade follows the current state, not the closed one, so it
    // stays on between two pausing steps. Otherwise only a pop-up that paused the game takes the
    // shade away.
    if (isActive()) {
        const std::shared_ptr<sStateData> now = getStateData(current_);
        if (!now || !now->pauseGame) setShadeVisible(false);
    } else if (record->pauseGame) {
        setShadeVisible(false);
    }
}

// Sends no kNext and leaves the shade as it is. It does not call closePopUp, whose getStateData
// can add entries to cache_ while this loop walks it.
void KTutorial::closeDialogs() {
    for (const auto& entry : cache_) {
        const std::shared_ptr<sStateData>& record = entry.second;
        // Null records are normal here, because getStateData leaves an entry for a name it did not
        // find.
        if (!record || !record->popup || !isDialogName(entry.first)) continue;
        record->popup->setVisible(false);
        if (popUpLayer_) popUpLayer_->removeChildDeferred(record->popup);
        record->popup->removeMessage(kNextTimer);
    }
    dialogShown_ = false;
}

// Asking is enough to parse and build the state, even if its pop-up has never been shown.
std::shared_ptr<KPopUpTutorial> KTutorial::getStatePopUp(const str& name) {
    const std::shared_ptr<sStateData> record = getStateData(name);
    return record ? record->popup : nullptr;
}

std::shared_ptr<KPopUpTutorial> KTutorial::findPopUp(const str& name) {
    const std::shared_ptr<KPopUpTutorial> popUp = getStatePopUp(name);
    // Visibility is tested as well as the parent, because a closed pop-up stays in the layer until
    // its deferred removal. Without that test it would still be found.
    const bool shown =
        popUp && popUpLayer_ && popUp->getUpdateParent() == popUpLayer_ && popUp->isVisible();
    return shown ? popUp : nullptr;
}

// The list is a copy, but its arrow records are shared with the state. An unknown name gives an
// empty list.
std::vector<std::shared_ptr<sArrowData>> KTutorial::getStateArrows(const str& name) {
    const std::shared_ptr<sStateData> record = getStateData(name);
    return record ? record->arrows : std::vector<std::shared_ptr<sArrowData>>();
}
