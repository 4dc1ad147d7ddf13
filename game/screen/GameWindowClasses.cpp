#include "game/screen/GameWindowClasses.h"

#include "platform/window/WindowManager.h"

void TServerSubmit::Register() {
    if (VR50::TWindowManager* manager = VR50::TWindowManager::Instance()) {
        manager->AddWindowType("SubmitWindow", ClassId());
    }
}
