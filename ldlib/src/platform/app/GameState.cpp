#include "platform/app/GameState.h"

#include <string>

#include "core/base/Log.h"
#include "core/files/Settings.h"
#include "oslayer/dl/dl.h"
#include "platform/app/Platform.h"

namespace VR50 {

namespace {

std::unique_ptr<TGameState>& Hub() {
    static std::unique_ptr<TGameState> hub;
    return hub;
}

bool gTarnet = false;
bool gOrvane = false;

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

TGameState* TGameState::Instance() {
    std::unique_ptr<TGameState>& hub = Hub();
    if (!hub && TPlatform::Get()) hub.reset(new TGameState());
    return hub.get();
}

void TGameState::Destroy() {
    Hub().reset();
}

void TGameState::AddHandler(std::unique_ptr<TGameStateHandler> handler) {
    if (handler) handlers_.push_back(std::move(handler));
}

void TGameState::SetState(const str& key, const str& value) {
    state_[key] = value;
    for (auto& handler : handlers_) handler->OnStateChanged(key, value);
}

void TGameState::SetStateInt(const str& key, int value) {
    SetState(key, str::Format("%d", value));
}

str TGameState::GetState(const str& key) const {
    auto it = state_.find(key);
    return it == state_.end() ? str() : it->second;
}

TDllGameState::~TDllGameState() {
    if (destroy_ && handler_) destroy_(handler_);
    if (module_) dl::FreeLibrary(static_cast<win32::HMODULE>(module_));
}

bool TDllGameState::Load(const str& fileName) {
    const std::string_view name = fileName.View();
    VR50_FAIL_IF(!EndsWith(name, ".ldmod"), false, "'%s' is no module", fileName.c_str());
    // The module layer loads only from the program's own folder and its "assets" folder, never
    // through the library search path or a folder given on the command line.
    win32::HMODULE module = dl::LoadLibrary(fileName.c_str());
    VR50_FAIL_IF(!module, false, "cannot load module '%s'", fileName.c_str());
    module_ = module;
    auto create = reinterpret_cast<TCreateFn>(dl::GetProcAddress(module, "CreateHandler"));
    destroy_ = reinterpret_cast<TDestroyFn>(dl::GetProcAddress(module, "DestroyHandler"));
    VR50_FAIL_IF(!create || !destroy_, false, "'%s' lacks CreateHandler or DestroyHandler",
                 fileName.c_str());
    handler_ = create();
    VR50_FAIL_IF(!handler_, false, "CreateHandler of '%s' failed", fileName.c_str());
    WriteLogLine(TypedFormat(str("Loaded module %s"), fileName));
    return true;
}

void EnableTarnetHost() {
    gTarnet = true;
    if (TGameState* hub = TGameState::Instance()) {
        hub->AddHandler(std::make_unique<TTarnetOrvaneHandler>());
    }
}

void EnableOrvaneHost() {
    gOrvane = true;
    if (TGameState* hub = TGameState::Instance()) {
        hub->AddHandler(std::make_unique<TTarnetOrvaneHandler>());
    }
}

void EnableQuilloHost() {
    if (TGameState* hub = TGameState::Instance()) {
        hub->AddHandler(std::make_unique<TTarnetOrvaneHandler>());
    }
}

bool IsTarnetHost() {
    return gTarnet;
}

bool IsOrvaneHost() {
    return gOrvane;
}

void ResetHostModes() {
    gTarnet = false;
    gOrvane = false;
}

unsigned GetPortalPausedTime() {
    return 0;
}

}  // namespace VR50
