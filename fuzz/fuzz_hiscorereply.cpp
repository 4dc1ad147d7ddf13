// A score-service reply, read as the client's worker thread reads it, then handed to the client as
// a reply to each kind of request.
#include <string_view>

#include "FuzzSupport.h"
#include "platform/online/LdHiscoresData.h"

using namespace VR50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WorkFolder();
    const THiscoreReply reply =
        ReadHiscoreReply(std::string_view(reinterpret_cast<const char*>(data), size));
    TLdHiscoresData client(str("fuzzkey"), false);
    (void)client.ReadTableList(reply);
    (void)client.ReadScoreTable(reply);
    (void)client.CheckReply(reply);
    return 0;
}
