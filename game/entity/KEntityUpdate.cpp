#include "game/entity/KEntityUpdate.h"

#include <algorithm>
#include <utility>

KEntityUpdate::KEntityUpdate()
    : gameState_(std::make_shared<KGameState>()), messages_(std::make_shared<KMessages>()) {
    // State 1 is left only through setState; the events serve callers that send them.
    gameState_->addTransition(0, 1, 1);
    gameState_->addTransition(0, 2, 4);
    gameState_->addTransition(0, 3, 3);
    gameState_->addTransition(2, 0, 0);
    gameState_->addTransition(3, 0, 0);
    gameState_->addTransition(4, 0, 0);
    gameState_->setState(0);
    // The machine can outlive the entity (getGameState hands it out), so the destructor takes
    // these callbacks away again before `this` goes.
    gameState_->setEntryCallback(1, [this] { onPause(); });
    gameState_->setEntryCallback(0, [this] { onResume(); });
}

KEntityUpdate::~KEntityUpdate() {
    gameState_->setEntryCallback(0, nullptr);
    gameState_->setEntryCallback(1, nullptr);
}

void KEntityUpdate::update(int dt) {
    if (gameState_->getCurrent() == 0) {
        onUpdate(dt);
        elapsed_ += dt;
        if (gameState_->getCurrent() != 3) {
            for (const auto& entry : updateChildren_.entries()) entry.second->update(dt);
        }
        // Held for the call: a timer may end this entity's hold on its timers.
        const std::shared_ptr<KMessages> messages = messages_;
        messages->advance(dt);
    }
    if (pendingRemovals_.empty()) return;
    std::vector<std::shared_ptr<KEntityUpdate>> pending;
    pending.swap(pendingRemovals_);
    for (const auto& child : pending) removeChild(child);
}

void KEntityUpdate::onUpdate(int) {}

void KEntityUpdate::onPause() {}

void KEntityUpdate::onResume() {}

void KEntityUpdate::addChild(std::shared_ptr<KEntityDisplay> child, int depth) {
    if (!child) return;
    if (auto updated = std::dynamic_pointer_cast<KEntityUpdate>(child)) {
        // Added again before the pass that was to remove it: it stays.
        pendingRemovals_.erase(
            std::remove(pendingRemovals_.begin(), pendingRemovals_.end(), updated),
            pendingRemovals_.end());
        KEntityUpdate::removeChild(updated);
        updated->setUpdateParent(sharedUpdate());
        updateChildren_.insert(depth, updated);
    }
    KEntityDisplay::addChild(std::move(child), depth);
}

void KEntityUpdate::removeChild(std::shared_ptr<KEntityDisplay> child) {
    if (!child) return;
    if (const std::shared_ptr<KEntityUpdate> updated = updateChildren_.erase(child.get())) {
        if (updated->getUpdateParent().get() == this) updated->updateParent_.reset();
    }
    KEntityDisplay::removeChild(std::move(child));
}

void KEntityUpdate::removeChildDeferred(std::shared_ptr<KEntityUpdate> child) {
    if (child) pendingRemovals_.push_back(std::move(child));
}

std::shared_ptr<KEntityUpdate> KEntityUpdate::sharedUpdate() {
    return std::static_pointer_cast<KEntityUpdate>(sharedDisplay());
}

void KEntityUpdate::addMessage(std::function<void()> callback, int delay, int repeats,
                               const VR50::str& name) {
    messages_->add(std::move(callback), delay, repeats, name);
}

void KEntityUpdate::removeMessage(const VR50::str& name) {
    messages_->removeByName(name);
}

void KEntityUpdate::fireMessage(const VR50::str& name) {
    messages_->fireByName(name);
}
