#include "platform/app/Platform.h"

#include <atomic>
#include <cstdint>

#include "core/anim/Clock.h"
#include "core/assets/AssetManager.h"
#include "core/base/Log.h"
#include "core/base/Random.h"
#include "core/base/TypedFormat.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "core/files/StringTable.h"
#include "core/text/GlyphRaster.h"
#include "oslayer/dxut/dxut.h"
#include "platform/app/GameState.h"
#include "platform/app/PlatformData.h"
#include "platform/app/SystemCursor.h"
#include "platform/model/ContainerFile.h"
#include "platform/render/Renderer.h"
#include "platform/render/Silhouette.h"
#include "platform/sound/OggDataSource.h"
#include "platform/sound/SoundManager.h"
#include "platform/sprite/ParticleDraw.h"
#include "platform/text/TextRenderer.h"
#include "platform/texture/AnimatedTexture.h"
#include "platform/texture/Texture.h"
#include "platform/window/WindowManager.h"

namespace VR50 {

namespace {
std::atomic<TPlatform*> gPlatform{nullptr};

// The engine timer while a platform object exists: its clock, which leaves out paused time.
unsigned PlatformTimer() {
    TPlatform* platform = gPlatform.load(std::memory_order_acquire);
    return platform != nullptr ? static_cast<unsigned>(platform->GetTimer()) : 0u;
}
}  // namespace

void RegisterSystemCursorImage() {
    if (FileExists(str(kSystemCursorName))) return;
    AddMemoryFile(str(kSystemCursorName), kSystemCursorPng,
                  static_cast<std::uint32_t>(kSystemCursorPngSize));
}

TPlatform::TPlatform(TPlatformData* data) {
    UpdateCheatMode();
    gPlatform = this;
    StorePlatformDefaults();
    StorePlatformSwitches(str(GetCommandLineText()));
    data_ = data;
    SetPlatformTimerSource(&PlatformTimer);

    std::uint32_t words[12];
    for (int i = 0; i < 3; ++i) CreateGuid(words + 4 * i);
    data_->GetRandom().SeedArray(words, 12);

    if (TWindowManager* wm = data_->GetWindowManager()) wm->SetWindowScript(new TWindowScript());

    SetSetting(kSettingComputerId, MachineId());
    SetSpecialFolders(data_->GetUserDataFolder(), data_->GetCommonDataFolder(),
                      data_->GetDesktopFolder());

    if (IsSettingOn(kSettingEarlyLook) || IsPostMetricsAllowed(false)) {
        TGameState::AddHandler(std::make_unique<TEarlyLookHandler>());
    }

    SetFileSystemStartupHook(RegisterSystemCursorImage);
    InitFileSystem();
    if (TStringTable* strings = data_->GetStringTable()) {
        // A missing strings file leaves the table empty and labels untranslated.
        if (LoadGameStrings(*strings)) {
            if (TWindowManager* wm = data_->GetWindowManager()) (void)wm->SetScriptFlag(true);
        }
    }

    data_->PublishBuildTag();
    WriteLogLine(TypedFormat(str("%s, version %s."), data_->GetGameName(), data_->GetVersion()));
    SetSetting(kSettingGameName, data_->GetGameName());
    SetSetting(kSettingVersion, data_->GetVersion());
    RegisterOggSupport();
    // Named here, not only by their files' static registrations: from a static library an
    // object file nothing else references would never be linked in.
    RegisterTextureAssetFactory();
    RegisterAnimatedTextureAssetFactory();
    RegisterContainerAssetFactory();
    InstallParticleDraw();
    if (TAssetManager* assets = data_->GetAssetManager()) assets->FlushLoader();
    if (IsSettingOn(kSettingNoFlipCenter)) TTexture::SetNoFlipCenter();
}

TPlatform::~TPlatform() {
    // Clocks and tasks outlive the platform object's data; they go back to the default timer.
    SetPlatformTimerSource(nullptr);
    TSilhouette::ReleaseBuffers();
    if (data_) {
        delete data_->GetWindowManager();
        data_->ClearWindowManager();
        data_->GetTaskList().ApplyRemovals();
    }
    // The rasteriser drops its glyph pages while the renderer that made them still exists.
    TLdMiniVecDraw::Destroy();
    if (data_) {
        if (TAssetManager* assets = data_->GetAssetManager()) assets->StopLoader();
    }
    TRenderer::Destroy();
    delete TSoundManager::Instance();
    gPlatform = nullptr;
    if (data_) {
        // The table is the process's; the next platform starts from an empty one.
        if (TStringTable* strings = data_->GetStringTable()) strings->Clear();
        data_->ClearStringTable();
        delete data_->GetAssetManager();
        data_->ClearAssetManager();
        delete data_;
        data_ = nullptr;
    }
    if (IsPostMetricsAllowed(true)) PostExitMetrics();
    ClearSettings();
    ClearPathTable();
}

TPlatform* TPlatform::Get() {
    return gPlatform;
}

int TPlatform::GetTimer() const {
    return data_ ? static_cast<int>(data_->GetTime()) : 0;
}

void TPlatform::Sleep(int ms) const {
    VR50::Sleep(static_cast<unsigned>(ms < 0 ? 0 : ms));
}

unsigned TPlatform::Random() {
    return data_->GetRandom().Next();
}

int TPlatform::RandRange(int low, int high) {
    // The generator's own range: it sums in 64 bits, so the widest range cannot overflow.
    return data_->GetRandom().RandomRange(low, high);
}

float TPlatform::RandFloat() {
    return data_->GetRandom().NextFloat();
}

bool TPlatform::HasFocus() const {
    return data_ && data_->HasFocus();
}

bool TPlatform::IsFullScreen() const {
    return data_ && data_->IsFullScreen();
}

bool TPlatform::SetFullScreen(bool fullScreen) {
    return data_ && data_->SetFullScreen(fullScreen);
}

bool TPlatform::SetLetterbox(bool letterbox) {
    return data_ && data_->SetLetterbox(letterbox);
}

bool TPlatform::IsLetterbox() const {
    return data_ && data_->IsLetterbox();
}

void TPlatform::GetDisplayMode(int* width, int* height, bool* fullScreen, bool* letterbox,
                               int* multisample) const {
    if (data_) data_->GetDisplaySettings(width, height, fullScreen, letterbox, multisample);
}

void TPlatform::SetDisplayMode(int width, int height, bool fullScreen, bool letterbox,
                               int multisample) {
    TRenderer* renderer = TRenderer::Create();
    if (TAssetManager* assets = data_->GetAssetManager()) assets->SetDeviceChanged();
    if (TWindowManager* wm = data_->GetWindowManager()) {
        if (!wm->HasRootScreen()) wm->SetRootScreen(width, height);
    }
    data_->CreateAppWindow(width, height, fullScreen, letterbox, multisample);
    renderer->SetOption("initcache", "1");
    renderer->SetOption("width", str::Format("%d", width));
    renderer->SetOption("height", str::Format("%d", height));
    renderer->ReplaceTopClipRect(TRect(0, 0, width, height));
    // Text reaches the screen through the renderer once its draw cache exists; installing
    // again after a mode change is harmless and recalibrates.
    TTextRenderer::Install();
}

bool TPlatform::IsDeviceAvailable() const {
    return data_ && data_->IsDeviceReady();
}

namespace {
constexpr int kPicturePresents = 3;
}  // namespace

bool TPlatform::ShowPicture(const std::shared_ptr<TTexture>& picture) {
    TRenderer* renderer = TRenderer::Existing();
    if (!picture || renderer == nullptr || !IsDeviceAvailable()) return false;
    // Three times: a window that has just taken its size is shown at its former size by the
    // first swap and black by the second (Mesa's software drawables take a new size at a swap;
    // seen under Xvfb, windowed and full screen). The later frames cost little: the first
    // compiled the programs and uploaded the picture.
    for (int pass = 0; pass < kPicturePresents; ++pass) {
        if (!renderer->BeginDraw()) return false;
        renderer->ClearZBuffer(1.0f);
        if (renderer->Begin2d()) {
            picture->DrawAt(float(picture->GetWidth()) / 2.0f, float(picture->GetHeight()) / 2.0f,
                            1.0f, 1.0f, 0.0f, 0);
            renderer->End2d();
        }
        renderer->EndDraw(true);
        if (!dxut::DXUTPresentWhole()) return false;
    }
    return true;
}

void TPlatform::ShowCursor(bool show) {
    if (data_) data_->ShowCursor(show);
}

void TPlatform::SetCursor(const std::shared_ptr<TTexture>& texture, int hotX, int hotY) {
    // Loaded here, not only by the device: a cursor chosen before the first display mode is
    // ready when the device takes it up.
    if (texture && texture->GetLoadState() == TAsset::kNotLoaded) texture->EnsureLoaded();
    if (data_) data_->SetCursor(texture, hotX, hotY);
}

bool TPlatform::SetClipboardText(const str& text) {
    return data_ && data_->SetClipboardText(text);
}

str TPlatform::GetClipboardText() const {
    return data_ ? data_->GetClipboardText() : str();
}

void TPlatform::LaunchUrl(const str& url) {
    if (data_) data_->LaunchUrl(url);
}

void TPlatform::PostQuit(int exitCode) {
    win32::PostQuitMessage(exitCode);
}

void TPlatform::OnOutOfVideoMemory() {
    if (data_) data_->OnOutOfVideoMemory();
}

void TPlatform::SetDialogBoxMode(bool on) {
    if (data_) data_->SetDialogBoxMode(on);
}

TWindowManager* TPlatform::GetWindowManager() const {
    return data_ ? data_->GetWindowManager() : nullptr;
}

TAssetManager* TPlatform::GetAssetManager() const {
    return data_ ? data_->GetAssetManager() : nullptr;
}

TStringTable* TPlatform::GetStringTable() const {
    return data_ ? data_->GetStringTable() : nullptr;
}

TTaskList* TPlatform::GetTaskList() const {
    return data_ ? &data_->GetTaskList() : nullptr;
}

void TPlatform::AddTask(TTask* task) {
    if (data_) data_->GetTaskList().Add(task);
}

bool TPlatform::RemoveTask(TTask* task) {
    return data_ && data_->GetTaskList().Remove(task);
}

void TPlatform::AddDeviceResetTask(TTask* task) {
    deviceResetTasks_.Add(task);
}

}  // namespace VR50
