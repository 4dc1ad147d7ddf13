// The cross-sell window: advertises other games. Its look is an ordinary window script (child
// windows "descrip<n>", "xsellbutton<n>", "gamesite", "centertext1/2", "sitelogo",
// "ludaralogo"); its content comes from a small XML file ("xsell/xsell.xml" unless the style's
// "config" names another). It defines the script functions SetupXSell() and LaunchGameLink(n),
// bound to the most recently made cross-sell window and unbound when that window goes.
//
// Links open only when they are http or https URLs.
//
// Thread: main thread only.
#pragma once

#include <array>
#include <functional>

#include "core/base/str.h"
#include "platform/window/Window.h"

namespace VR50 {

class TXSellWindow : public TWindow {
public:
    static constexpr int kGameSlots = 7;
    static constexpr const char* kDefaultConfig = "xsell/xsell.xml";
    static constexpr const char* kDefaultLinkColor = "003cff";

    TXSellWindow();
    ~TXSellWindow() override;

    const char* GetClassName() const override;
    bool IsKindOf(TWindowClassId id) const override;
    bool IsClass(TWindowClassId id) const override;
    void Init(TWindowStyle& style) override;

    static TWindow* Create();
    static TWindowClassId ClassId() { return &TXSellWindow::Create; }

    // Reads the description file and fills, hides and centres the child windows.
    void SetupXSell();
    // 0 the maker's site, 1 to 7 a game's link; other numbers are ignored.
    void LaunchGameLink(int n);

    const str& GetGameLink(int n) const;  // 1 to 7; empty outside
    const str& GetSiteLink() const { return siteLink_; }

    // Where links go; the default hands them to the platform (xdg-open with an argument
    // vector). Tests install their own so that no browser starts. Empty restores the default.
    using TLinkOpener = std::function<void(const str& url)>;
    static void SetLinkOpener(TLinkOpener opener);

private:
    void Centre(TWindow* window) const;
    void BindScriptFunctions();
    void UnbindScriptFunctions();

    std::array<str, kGameSlots> gameLinks_;
    str siteLink_;
    str config_ = kDefaultConfig;
    bool autoexpand_ = false;
};

}  // namespace VR50
