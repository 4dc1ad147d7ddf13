// The tutorial's dialog file ("tutorialdialogs.xml"), read as a level run reads it.
#include "FuzzSupport.h"
#include "game/screen/KTutorial.h"

using namespace VR50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)fuzz::PutMemoryFile(KTutorial::kDialogFile, data, size);
    auto tutorial = std::make_shared<KTutorial>();
    (void)tutorial->loadDialogs(str(KTutorial::kDialogFile));
    (void)tutorial->hasDialog(str("pause"));
    return 0;
}
