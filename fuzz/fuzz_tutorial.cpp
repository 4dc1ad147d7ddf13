// The tutorial's script ("tutorial.xml"), read as a level run reads it: every state is built.
#include "FuzzSupport.h"
#include "game/core/KGameGlobal.h"
#include "game/screen/KTutorial.h"

using namespace VR50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)fuzz::PutMemoryFile(KTutorial::kTutorialFile, data, size);
    KGameGlobal::getInstance()->setTutorialDocument(nullptr);
    auto tutorial = std::make_shared<KTutorial>();
    tutorial->init();
    for (const char* name : {"INTRO", "CONFIRM", "TUTORIAL_START0", ""}) {
        (void)tutorial->setState(name);
        tutorial->onEvent(KTutorial::kNext);
        tutorial->closePopUp(name);
    }
    return 0;
}
