/*
 * Keeps the window system's attached script, root-screen size and shut-down flag. A script goes
 * onto the platform's task list when it is attached and comes off it before it is deleted, on
 * replacement or in the destructor.
 */
#include "platform/WindowManager.h"

#include "platform/Platform.h"

namespace VR50 {

TWindowManager::TWindowManager() = default;

TWindowManager::~TWindowManager() {
    DropScript();
}

TWindowManager* TWindowManager::Instance() {
    TPlatform* platform = TPlatform::Get();
    return platform ? platform->GetWindowManager() : nullptr;
}

void TWindowManager::SetWindowScript(TWindowScript* script) {
    DropScript();
    script_ = script;
    if (!script_) return;
    if (TPlatform* platform = TPlatform::Get(); platform && platform->GetTaskList()) {
        platform->AddTask(script_);
    }
}

// Also works without a platform object or task list, when only the delete remains to be done.
void TWindowManager::DropScript() {
    if (!script_) return;
    TPlatform* platform = TPlatform::Get();
    // The task list hands the script back (or never had it): it is ours to delete.
    if (platform && platform->GetTaskList()) (void)platform->RemoveTask(script_);
    delete script_;
    script_ = nullptr;
}

void TWindowManager::SetRootScreen(int width, int height) {
    hasRoot_ = true;
    width_ = width;
    height_ = height;
}

void TWindowManager::Shutdown() {
    shutDown_ = true;
}

}  // namespace VR50
