/*
 * Shows a cross-selling screen whose texts and links come from an XML file, and opens those links
 * when a script asks. The constructor makes the new window the target of two global Lua functions.
 * SetupXSell reads the file, fills the numbered child windows, stores the links, hides slots
 * without an entry and centres several windows. LaunchGameLink opens a stored link, so SetupXSell
 * has to run first; before that the links are empty and a call only logs a warning.
 */
#include "platform/online/XSellWindow.h"

#include <spawn.h>
#include <sys/wait.h>
#include <tinyxml.h>

#include <lua.hpp>

#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/XmlParse.h"
#include "platform/app/Platform.h"
#include "platform/controls/Text.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowScript.h"
#include "platform/window/WindowStyle.h"

extern char** environ;

namespace VR50 {
namespace {

// The window the script functions act on: the newest one, cleared when it goes, so a call
// after that does nothing.
TXSellWindow* gBound = nullptr;

// Created on first use. While no opener has been set, the function is empty and links go to
// OpenInDesktop.
TXSellWindow::TLinkOpener& LinkOpener() {
    static TXSellWindow::TLinkOpener opener;
    return opener;
}

bool IsWebUrl(const str& url) {
    std::string lower(url.View().substr(0, 8));
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

void OpenInDesktop(const str& url) {
    if (TPlatform* platform = TPlatform::Get()) {
        platform->LaunchUrl(url);
        return;
    }
    // No platform object (tools): xdg-open gets the link as one argument; no shell sees it.
    std::string link(url.View());
    char program[] = "xdg-open";
    char* argv[] = {program, link.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) {
        LogWarning("cannot start xdg-open");
        return;
    }
    // Waits for the child so that it does not remain as a zombie; the caller blocks until xdg-open
    // exits.
    int status = 0;
    (void)waitpid(pid, &status, 0);
}

// Null while there is no window manager or no window script; binding and unbinding then leave the
// Lua globals alone.
lua_State* ScriptState() {
    TWindowManager* manager = TWindowManager::Instance();
    TWindowScript* script = manager != nullptr ? manager->GetWindowScript() : nullptr;
    return script != nullptr ? script->GetOwnState() : nullptr;
}

int LuaSetupXSell(lua_State*) {
    if (gBound != nullptr) gBound->SetupXSell();
    return 0;
}

int LuaLaunchGameLink(lua_State* state) {
    const lua_Number n = luaL_optnumber(state, 1, -1);
    // Truncated toward zero; far-off numbers are simply out of range.
    if (gBound != nullptr && n > -1000 && n < 1000) gBound->LaunchGameLink(int(n));
    return 0;
}

str XSellAttributeOf(const TiXmlElement* element, const char* name) {
    const char* value = element->Attribute(name);
    return value != nullptr ? str(value) : str();
}

TText* FindText(TWindow* root, const str& name) {
    return WindowCast<TText>(root->FindChildWindow(name, -1));
}

void Hide(TWindow* root, const str& name) {
    if (TWindow* w = root->FindChildWindow(name, -1)) w->SetVisible(false);
}

}  // namespace

TXSellWindow::TXSellWindow() {
    BindScriptFunctions();
}

TXSellWindow::~TXSellWindow() {
    // A newer window may have taken over the script functions; an older one that goes must leave
    // them in place.
    if (gBound == this) UnbindScriptFunctions();
}

TWindow* TXSellWindow::Create() {
    return new TXSellWindow();
}

const char* TXSellWindow::GetClassName() const {
    return "TXSellWindow";
}

bool TXSellWindow::IsKindOf(TWindowClassId id) const {
    return id == ClassId() || TWindow::IsKindOf(id);
}

bool TXSellWindow::IsClass(TWindowClassId id) const {
    return TXSellWindow::IsKindOf(id);
}

void TXSellWindow::Init(TWindowStyle& style) {
    TWindow::Init(style);
    config_ = style.GetString("config", kDefaultConfig);
    autoexpand_ = style.GetBool("autoexpand", false);
}

void TXSellWindow::BindScriptFunctions() {
    gBound = this;
    lua_State* state = ScriptState();
    if (state == nullptr) return;
    lua_pushcfunction(state, &LuaSetupXSell);
    lua_setfield(state, LUA_GLOBALSINDEX, "SetupXSell");
    lua_pushcfunction(state, &LuaLaunchGameLink);
    lua_setfield(state, LUA_GLOBALSINDEX, "LaunchGameLink");
}

void TXSellWindow::UnbindScriptFunctions() {
    // Cleared even when there is no Lua state. Setting the globals to nil below removes them.
    gBound = nullptr;
    lua_State* state = ScriptState();
    if (state == nullptr) return;
    lua_pushnil(state);
    lua_setfield(state, LUA_GLOBALSINDEX, "SetupXSell");
    lua_pushnil(state);
    lua_setfield(state, LUA_GLOBALSINDEX, "LaunchGameLink");
}

void TXSellWindow::SetupXSell() {
    TiXmlDocument doc;
    TFile file;
    if (file.Open(config_, kFileRead)) {
        const int length = file.Length();
        std::string bytes(std::size_t(length > 0 ? length : 0), '\0');
        // Only a complete read is parsed. Otherwise the document stays empty, root is null and all
        // slots are hidden below.
        if (length > 0 && file.Read(bytes.data(), length) == length) {
            (void)ParseXml(doc, bytes, config_.c_str());
        }
    }
    const TiXmlElement* root = doc.Error() ? nullptr : doc.FirstChildElement("xsell");
    int count = 0;
    if (root != nullptr) {
        for (const TiXmlElement* game = root->FirstChildElement("gameinfo");
             game != nullptr && count < kGameSlots; game = game->NextSiblingElement("gameinfo")) {
            // Slots count from 1 in file order, even if the layout lacks a text window for one:
            // the third entry goes to descrip3 and gameLinks_[2].
            const int i = ++count;
            if (TText* text = FindText(this, str::Format("descrip%d", i))) {
                str label = XSellAttributeOf(game, "description");
                const str linkText = XSellAttributeOf(game, "linktext");
                if (linkText.IsNotEmpty()) {
                    str color = XSellAttributeOf(game, "color");
                    // Anything but six characters gets the default, a missing attribute included.
                    if (color.Length() != 6) color = kDefaultLinkColor;
                    label += " <u><font color=\"";
                    label += color;
                    label += "\"><a id='";
                    // The anchor's id is the same name that Hide and Centre look up further down.
                    label += str::Format("xsellbutton%d", i);
                    label += "'>";
                    label += linkText;
                    label += "</a></font></u>";
                }
                text->SetLabel(label);
            }
            gameLinks_[std::size_t(i - 1)] = XSellAttributeOf(game, "link");
        }
        if (const TiXmlElement* site = root->FirstChildElement("sitelink")) {
            siteLink_ = XSellAttributeOf(site, "link");
        } else {
            Hide(this, "gamesite");
        }
        if (const TiXmlElement* centre = root->FirstChildElement("centertext")) {
            if (TText* t = FindText(this, "centertext1"))
                t->SetLabel(XSellAttributeOf(centre, "text1"));
            if (TText* t = FindText(this, "centertext2"))
                t->SetLabel(XSellAttributeOf(centre, "text2"));
        }
    }
    // Slot 8 has no link; its windows are always hidden.
    for (int i = count + 1; i <= kGameSlots + 1; ++i) {
        // With three entries in the file, slots 4 to 8 are hidden.
        Hide(this, str::Format("descrip%d", i));
        Hide(this, str::Format("xsellbutton%d", i));
    }
    for (int i = 1; i <= kGameSlots; ++i)
        Centre(FindChildWindow(str::Format("xsellbutton%d", i), -1));
    Centre(FindChildWindow("sitelogo", -1));
    Centre(FindChildWindow("ludaralogo", -1));
    Centre(FindChildWindow("gamesite", -1));
}

// The position a layout gives the window becomes the position of its centre.
void TXSellWindow::Centre(TWindow* window) const {
    if (window == nullptr) return;
    TRect r = window->GetScreenRect();
    if (autoexpand_ && window->GetParent() != nullptr) {
        // SetPosition is given parent coordinates in this mode, so both corners are converted
        // before the size is taken.
        int topLeft[2] = {r.left, r.top};
        int bottomRight[2] = {r.right, r.bottom};
        window->GetParent()->ScreenToClient(topLeft);
        window->GetParent()->ScreenToClient(bottomRight);
        r = TRect(topLeft[0], topLeft[1], bottomRight[0], bottomRight[1]);
    }
    // Half the size is subtracted: a left edge at 100 with a width of 60 moves to 70.
    window->SetPosition(r.left - (r.right - r.left) / 2, r.top - (r.bottom - r.top) / 2);
}

const str& TXSellWindow::GetGameLink(int n) const {
    // The result is a reference, so a number out of range needs an empty string that outlives the
    // call. Number 0, the site link in LaunchGameLink, also gives the empty string here.
    static const str kNone;
    if (n < 1 || n > kGameSlots) return kNone;
    return gameLinks_[std::size_t(n - 1)];
}

void TXSellWindow::LaunchGameLink(int n) {
    if (n < 0 || n > kGameSlots) {
        LogWarning("LaunchGameLink(%d): no such link", n);
        return;
    }
    const str& url = n == 0 ? siteLink_ : gameLinks_[std::size_t(n - 1)];
    // The links come from a data file, so the scheme is checked before either opener receives one.
    if (!IsWebUrl(url)) {
        LogWarning("cross-sell link %d is not an http or https URL; not opened", n);
        return;
    }
    if (LinkOpener()) {
        LinkOpener()(url);
    } else {
        OpenInDesktop(url);
    }
}

void TXSellWindow::SetLinkOpener(TLinkOpener opener) {
    // Passing an empty function brings back the desktop route.
    LinkOpener() = std::move(opener);
}

}  // namespace VR50
