/*
 * Builds the relax panel and plays its single step. init() creates the face, the tube, the texts
 * and both buttons, but attaches only RELAX; onRelax() then swaps the buttons, fills the tube and
 * changes the face through setExpression(). The texts and the icon hang from the base picture,
 * while the face, the tube and the buttons are children of the panel itself. init() has to run
 * before a click can arrive, and on a panel that a shared pointer already owns.
 */
#include "game/menu/KOutroTokens.h"

#include "core/base/Color.h"
#include "core/base/Rect.h"
#include "core/base/Vector.h"
#include "game/core/KGameGlobal.h"
#include "game/core/WeakBind.h"
#include "game/hud/KButton.h"
#include "game/screen/KGameFlow.h"
#include "game/screen/KTutorial.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/KProgressBar.h"
#include "game/sprite/SpriteFactory.h"
#include "platform/sprite/Sprite.h"

namespace {

const VR50::TColorF kInk(0.0f, 0.0f, 0.0f, 1.0f);
const VR50::TVec2 kCentre(512.0f, 384.0f);

// Texts centre in their box, and the box on the text's place.
constexpr int kCentred = 1 | 4;

VR50::TRect Box(int width, int height) {
    // The box lies around the origin: 200 by 50 gives -100, -25, 100, 25.
    return VR50::TRect(-width / 2, -height / 2, width / 2, height / 2);
}

std::shared_ptr<KGameTextSprite> KeyText(const char* key, int size, int width, int height) {
    return CreateTextSpriteFromKey(key, KOutroTokens::kFont, size, Box(width, height), kCentred,
                                   kInk, false, 0, kInk);
}

void Place(const std::shared_ptr<KEntityDisplay>& entity, const char* placement) {
    if (entity) entity->applySpec(placement);
}

}  // namespace

VR50::str KOutroTokens::moodFor(float value) {
    // The exact comparisons give the two ends moods of their own. They can be met because the tube
    // starts at 0 and onRelax() cuts larger shares to exactly 1.
    if (value == 0.0f) return "stressed";
    if (value > 0.0f && value < 0.25f) return "sad";
    if (value >= 0.25f && value <= 0.75f) return "normal";
    if (value > 0.75f && value < 1.0f) return "happy";
    if (value == 1.0f) return "delighted";
    return VR50::str();
}

std::shared_ptr<KButton> KOutroTokens::makeButton(const char* label) {
    auto button = std::make_shared<KButton>("buttons/buttonup", "buttons/buttonrollover",
                                            "buttons/buttondown", VR50::str(), VR50::str(),
                                            VR50::TVec2(0.0f, 0.0f));
    button->resetImage();
    // Frame pictures come placed for the screen's centre; on a button they stand on it.
    for (const auto& picture : *button->getChildren()) picture.second->setPositionXY(0, 0);
    // The label is added after the loop above, which sets each child to (0, 0) and would undo the
    // label's own placement.
    if (std::shared_ptr<KGameTextSprite> text = KeyText(label, 16, 80, 70)) {
        button->addChild(text, 0);
        text->applySpec("outro_txt_btn_relax");
    }
    button->applySpec("outro_btn_relax");
    return button;
}

void KOutroTokens::init(int tokens) {
    tokens_ = tokens;
    std::shared_ptr<KGameSprite> base = CreateSpriteFromAsset("misc/expressions/base");
    if (base) {
        addChild(base, 0);
        base->setWorldPosition(kCentre);
    }
    mood_ = "stressed";
    expression_ = CreateSpriteFromAsset("misc/expressions/stressed");
    if (expression_) {
        addChild(expression_, 0);
        expression_->applySpec("expression");
    }

    bar_ = std::make_shared<KProgressBar>("misc/progresstokens/1", "misc/progresstokens/2");
    addChild(bar_, 0);
    bar_->setWorldPosition(kCentre);
    bar_->setVertical(true);
    bar_->setReversed(true);
    bar_->applySpec("bar_token_bar");
    bar_->attachSprites();
    bar_->setVisible(true);
    bar_->setValue(0.0f, true);

    relax_ = makeButton("RELAX");
    addChild(relax_, 0);
    // shared_from_this() needs an existing shared owner, so this cannot move into a constructor.
    relax_->setStateCallback(KButton::kReleased,
                             weakBind(std::static_pointer_cast<KOutroTokens>(shared_from_this()),
                                      &KOutroTokens::onRelax));
    // Created now but not yet added as a child, so it stays off the panel until onRelax().
    // makeButton() gives both buttons the same placement, which puts Next exactly where RELAX
    // stood.
    next_ = makeButton("Next");
    next_->setStateCallback(KButton::kReleased,
                            [] { KGameFlow::getInstance()->doTransition("goGame", true); });

    std::shared_ptr<KGameTextSprite> title = KeyText("tokenpercent", 20, 200, 50);
    count_ = CreateTextSprite(VR50::str::Format("%d", tokens), kFont, 20, Box(200, 50), kCentred,
                              kInk, false, 0, kInk);
    std::shared_ptr<KGameSprite> icon = CreateSpriteFromAsset("misc/tokenhud");
    std::shared_ptr<KGameTextSprite> stress = KeyText("Stress", 14, 200, 50);
    std::shared_ptr<KGameTextSprite> relax = KeyText("Relax", 14, 200, 50);
    // Without the base picture these texts have no parent and are not shown, but count_ is still
    // kept, so onRelax() can set its text either way.
    if (base) {
        for (const auto& text : {title, count_}) {
            if (text) base->addChild(text, 0);
        }
        if (icon) {
            base->addChild(icon, 50);
            icon->applySpec("tokenSp_otro_tokens");
        }
        for (const auto& text : {stress, relax}) {
            if (text) base->addChild(text, 0);
        }
    }
    Place(title, "outro_txt_title");
    Place(count_, "outro_txt_n_token");
    Place(stress, "outro_txt_stress");
    Place(relax, "outro_txt_relax");
}

void KOutroTokens::onRelax() {
    // This runs from the button's own release callback, so the removal is deferred instead of
    // taking the button out of the children while its click is still being handled.
    if (relax_) removeChildDeferred(relax_);
    if (next_) addChild(next_, 0);
    const int maxTokens = KGameGlobal::getInt("MaxToken", 0);
    // Without a MaxToken any token fills the tube.
    float ratio = maxTokens > 0 ? float(tokens_) / float(maxTokens) : 1.0f;
    // 30 tokens of 120 give 0.25, the lower edge of "normal"; 150 of 120 give 1.25, cut to 1 and
    // so "delighted".
    if (ratio > 1.0f) ratio = 1.0f;
    // Without tokens the tube stays empty and the face stressed. The check is needed because a
    // missing MaxToken sets the ratio to 1 even for 0 tokens.
    if (tokens_ > 0) {
        if (bar_) bar_->setValue(ratio, true);
        setExpression(ratio);
    }
    // Only the shown number changes; getTokens() still answers the amount given to init().
    if (count_) count_->setText("0");
    if (const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance()) {
        tutorial->onEvent("done_unstress");
    }
}

void KOutroTokens::setExpression(float value) {
    mood_ = moodFor(value);
    const std::shared_ptr<KGameSprite> face = CreateSpriteFromAsset("misc/expressions/" + mood_);
    // Only the texture is exchanged, so the face keeps its sprite and its placement. If a picture
    // is missing the old face stays, although mood_ already names the new mood.
    if (expression_ && face && expression_->getSprite() && face->getSprite()) {
        expression_->getSprite()->SetTexture(face->getSprite()->GetTexture());
    }
}
