// The built-in Lua window library: constants, window descriptions, dialogs, the message wait and
// the deferred engine calls that screen and dialog scripts are written against. The window script
// runs it once, as the chunk "gScreenInit", after its functions and window types exist.
#include "platform/window/WindowScript.h"

namespace VR50 {

namespace {

// The raw literal ends at the first closing parenthesis followed by lua and a double quote, so the
// Lua text must not contain that sequence; backslashes reach Lua unchanged. Lua's own scoping
// matters when code is moved: BuildDialog, RunCommand and TextArgument are local functions and
// must stay above the functions that call them, or the name would be looked up as a global and be
// nil. Global functions are looked up at the time of the call, which is why BuildDialog can use
// PopModal although it is defined further down.
constexpr const char* kWindowLibrary = R"lua(
kHAlignLeft = 0
kHAlignCenter = 1
kHAlignRight = 2
kVAlignTop = 0
kVAlignCenter = 4
kVAlignBottom = 8
kNoWrap = 16
kPush = 0
kToggle = 1
kRadio = 2
kAllLayers = -1
kCenter = 80000
kMax = 160000
kDefault = 128
kPushButtonAlignment = kHAlignCenter + kVAlignCenter
kRadioButtonAlignment = kHAlignLeft + kVAlignCenter
kToggleButtonAlignment = kHAlignCenter + kVAlignCenter

kGeneric = 0
kCloseWindow = 1
kDefaultAction = 2
kButtonPress = 3
kPressAnyKey = 4
kQuitNow = 5
kModalClosed = 6
kTextEditChanged = 7
kCommandOnly = 8
kSliderValChanged = 9
kSliderMouseUp = 10
kSliderPageUp = 11
kSliderPageDown = 12
kLowMemoryWarning = 13
kUserMessageBase = 1000

kTimePause = -1
kTimeDefault = -2

kCmdLine = "cmdline"
kLevel = "level"
kSubLevel = "sublevel"
kPause = "pause"
kMute = "mute"
kBreakNow = "breaknow"
kScore = "score"
kGameMode = "gamemode"
kGameOver = "gameover"
kRestartButton = "restartbutton"
kSystemMode = "systemmode"

kCheatMode = "cheatmode"
kComputerId = "computerid"
kInstallKey = "installkey"
kGameName = "gamename"
kGameVersion = "version"
kEncryptionKey = "encryptionkey"
kHiscoreLocalOnly = "hiscorelocal"
kHiscoreAnonymous = "hiscoreanon"

gDeferredCommand = nil
gReturnValue = nil
idtable = {}
gParent = {}
gCurrentDefaultStyle = {}
gCurID = 100
gBeginGroup = 0
gClosedWindows = {}
gCommandQueue = {}
gMessageQueue = {}
gDialogTable = {}
gAnimData = {}

-- Window description -------------------------------------------------------------------------

function Color(r, g, b, a)
    if not a then return {r / 255, g / 255, b / 255, 1} end
    return {r / 255, g / 255, b / 255, a / 255}
end

function FColor(r, g, b, a)
    if not a then a = 1 end
    return {r, g, b, a}
end

function Push(x) table.insert(gParent, 1, x) end
function Pop() table.remove(gParent, 1) end

function DoWindow(t)
    t.beginGroup = gBeginGroup
    gBeginGroup = 0
    local id = GenericCreate(t)
    if id then
        -- A failure among the children takes this window down too: nothing half-built stays.
        local ok, problem = pcall(MakeDialog, t)
        if not ok then
            _AbandonWindow(id)
            error(problem, 0)
        end
    else
        MakeDialog(t)
    end
    PopWindow()
end

function MakeDialog(t)
    local style = gCurrentDefaultStyle
    if t.name and t.name ~= "" then SetWindowName(t.name) end
    for _, entry in ipairs(t) do entry() end
    typename = t.typename
    gCurrentDefaultStyle = style
    if t.typename then PostCreate(t, t.typename) end
end

function Creating(typeName, t) end

function SetBeginGroup() gBeginGroup = 1 end
function BeginGroup() return function() SetBeginGroup() end end

function GetTag(t, key, inherited)
    local value = t[key]
    if value then return value end
    if not inherited then return GetTag(gCurrentDefaultStyle, key, true) end
    if t.parent then return GetTag(t.parent, key, true) end
    return nil
end

function SetDefaultStyle(s) gCurrentDefaultStyle = s end
function SetStyle(s) return function() SetDefaultStyle(s) end end

-- A style appended while it is already the default would become its own parent, and every
-- lookup of a missing key would then never end.
function AppendStyle(s)
    return function()
        if s ~= gCurrentDefaultStyle then s.parent = gCurrentDefaultStyle end
        SetDefaultStyle(s)
    end
end

function ModifyStyle(t)
    return function()
        for k, v in pairs(t) do gCurrentDefaultStyle[k] = v end
    end
end

function PopStyle()
    return function()
        if gCurrentDefaultStyle.parent then SetDefaultStyle(gCurrentDefaultStyle.parent) end
    end
end

function SetFocus(name) RealSetFocus(name) end
function SetDefault(x) return function() end end

function DistributeX(n)
    divisor = n + 1
    d = {}
    for i = 1, n do d[i] = i / divisor * gDialogWidth end
    return d
end

function DistributeY(n)
    local parts = n + 1
    local result = {}
    for i = 1, n do result[i] = i / parts * gDialogHeight end
    return result
end

function Group(t) return function() MakeDialog(t) end end
function FitToChildren() return function() DoFitToChildren() end end
function SelectLayer(n) return function() DoSelectLayer(n) end end
function CustomCreator(x) end

-- Dialogs and modal windows --------------------------------------------------------------------

-- Runs a Lua file found through the engine's file layer; its errors reach the caller.
function ReadFile(file)
    local chunk, problem = _LoadScriptFile(file)
    if not chunk then error(problem, 2) end
    return chunk()
end

-- Runs a dialog's file into its level. A file that fails is reported and its level taken down;
-- the caller goes on as if the dialog had closed without a value.
local function BuildDialog(name, file, fit)
    local ok = xpcall(function()
        ReadFile(file)
        if fit then DoFitToChildren() end
    end, _ALERT)
    if not ok then PopModal(name) end
    return ok
end

function DoModal(file)
    local name = PushModal(file)
    if not BuildDialog(name, file, true) then return nil end
    WaitForCloseMessage(name)
    local result = gReturnValue
    gReturnValue = nil
    return result
end

function DoMainWindow(file)
    local name = PushModal(file)
    local depth = GetWindowDepth()
    if not BuildDialog(name, file, true) then return end
    while GetWindowDepth() >= depth do
        gLastMessage = WaitForMessage()
    end
end

function DisplayDialog(t)
    local file = t[1]
    if not file or file == "" then
        DebugOut("DisplayDialog called with empty script; aborting")
        return
    end
    local name = PushModal(file)
    gDialogTable = t
    if not BuildDialog(name, file, false) then return nil end
    WaitForCloseMessage(name)
    local result = gReturnValue
    gReturnValue = nil
    return result
end

function SwapToModal(file)
    ClearModalChildren()
    ReadFile(file)
    DoFitToChildren()
end

function PopModal(name) DoPopModal(name) end
function ModalReturn(v) gReturnValue = v end

function CloseWindow(v)
    PostMessage(CreateCloseMessage())
    if v then ModalReturn(v) end
end

-- A close seen during an earlier wait for another level ends this wait before it waits.
function WaitForCloseMessage(name)
    while true do
        if gClosedWindows[name] then
            gClosedWindows[name] = nil
            return
        end
        local msg = WaitForMessage()
        if msg then
            gLastMessage = msg
            if msg.type == kModalClosed then
                if msg.name == name then return end
                gClosedWindows[msg.name] = true
            end
        end
    end
end

function DisplaySplash(movie, image, timeout)
    local splash = PushModal("DisplaySplash")
    local translate = GetTag({}, "translate") or false
    local allowInput = GetTag({}, "allowInput") or false
    inMovie = StartMovie(movie, translate, allowInput)
    local stop = GetTimer() + (timeout or 0)
    local disableAbort = GetTag({}, "disableAbort") or false
    if not inMovie then
        local overlay = GetTag({}, "splashoverlay") or Group({})
        if not image then
            PopModal(splash)
            return
        end
        MakeDialog({Bitmap({name = "splashimage", image = image, autoscale = true, overlay})})
        UpdateWindow()
        Pause(50)
        UpdateWindow()
        Pause(50)
    end
    if inMovie or ImageLoaded("splashimage") then
        while true do
            local msg = WaitForMessage(1)
            if not inMovie and GetTimer() > stop then
                DebugOut("timeout!")
                break
            end
            if msg then
                if msg.type == kCloseWindow then
                    DebugOut("message == kCloseWindow")
                    break
                elseif msg.type == kModalClosed and msg.name == splash then
                    DebugOut("message == kModalClosed")
                    break
                elseif msg.type == kModalClosed then
                    gClosedWindows[msg.name] = true
                elseif not disableAbort and msg.type == kPressAnyKey then
                    break
                end
            end
            if inMovie and not IsMoviePlaying() then break end
        end
    end
    if inMovie then StopMovie() end
    PopModal(splash)
end

function RegisterHotkey(key, command)
    if key and command then _RegisterHotkey(key, command) end
end

-- Messages, commands and waiting ---------------------------------------------------------------

-- A command that fails is reported and abandoned; the script waits on.
local function RunCommand(command)
    local ok, result = xpcall(command, _ALERT)
    if ok then return result end
    return nil
end

-- Both queues are taken from their ends: the newest message or command first.
function WaitForMessage(timeout, skipQueue)
    if not skipQueue and #gMessageQueue > 0 then
        message = gMessageQueue[#gMessageQueue]
        table.remove(gMessageQueue)
        return message
    end
    local msg, cmd = HandleGetMessage(timeout)
    if cmd then
        gYieldResult = RunCommand(cmd)
        return WaitForMessage(timeout, skipQueue)
    end
    if #gCommandQueue > 0 then
        local queued = gCommandQueue[#gCommandQueue]
        table.remove(gCommandQueue)
        gYieldResult = RunCommand(queued)
        if msg then table.insert(gMessageQueue, msg) end
        return WaitForMessage(timeout, skipQueue)
    end
    return msg
end

function FlushMessages()
    while HandleGetMessage(1) do end
    gCommandQueue = {}
    gMessageQueue = {}
end

function Yield(...) return coroutine.yield(...) end

function Pause(ms, stopOnKey)
    if stopOnKey == nil then stopOnKey = false end
    local stop = GetTimer() + ms
    while GetTimer() < stop do
        local msg = WaitForMessage(stop - GetTimer(), true)
        if msg then
            if stopOnKey and msg.type == kPressAnyKey then return end
            table.insert(gMessageQueue, msg)
        end
    end
end

-- Deferred engine calls: run on the main state between resumptions ----------------------------

function StartMovie(movie, translate, allowInput)
    DebugOut("StartMovie: Movie:" .. tostring(movie) .. " Translate:" .. tostring(translate) ..
             "  AllowInput:" .. tostring(allowInput))
    gDeferredCommand = function() return _StartMovie(movie, translate, allowInput) end
    local result = Yield()
    DebugOut("StartMovie xResult = " .. tostring(result))
    return result
end

function IsMoviePlaying()
    gDeferredCommand = function() return _IsMoviePlaying() end
    return Yield()
end

function SetMovieVariable(name, value)
    gDeferredCommand = function() return _SetMovieVariable(name, value) end
    return Yield()
end

function GetMovieVariable(name, default)
    gDeferredCommand = function() return _GetMovieVariable(name, default) end
    return Yield()
end

-- Other functions ------------------------------------------------------------------------------

local function TextArgument(a)
    if a == nil or a == false then return "" end
    return tostring(a)
end

function GetString(label, a1, a2, a3, a4, a5)
    return _GetString(label, TextArgument(a1), TextArgument(a2), TextArgument(a3),
                      TextArgument(a4), TextArgument(a5))
end

function SetBitmap(name, image, scale)
    if scale == nil then scale = 1 end
    _SetBitmap(name, image, scale)
end

function SetState(key, value)
    if value == true then value = 1 elseif value == false then value = 0 end
    _SetState(tostring(key), tostring(value))
end

-- Each closure keeps its own arguments (nil ones included); the global args shows the last set.
function GetClosure(f, ...)
    args = {...}
    local captured, count = args, select("#", ...)
    return function() return f(unpack(captured, 1, count)) end
end

function Load(file, list)
    if not list then list = "" end
    _Load(file, list)
end

function Unload(file, list)
    if not list then list = "" end
    _Unload(file, list)
end

local pendingUnloads = {}

function DelayedUnload(file, list)
    table.insert(pendingUnloads, {file, list})
end

function Flush()
    for _, pair in ipairs(pendingUnloads) do Unload(pair[1], pair[2]) end
    pendingUnloads = {}
end

function Gosub(timeline, frame)
    table.insert(thisAnim.stack, thisAnim.current)
    thisAnim.switchtotimeline = timeline
    if frame then thisAnim.jumpto = frame end
end

function Returnsub()
    local stack = thisAnim.stack
    local n = stack and #stack or 0
    if n == 0 then
        _ALERT("Error! Animation stack empty, but Returnsub() was called!")
        return
    end
    local entry = stack[n]
    table.remove(stack)
    thisAnim.switchtotimeline = entry.a
    thisAnim.jumpto = entry.kf + 1
end

function GotoFrame(frame) thisAnim.jumpto = frame end

-- The animation instance switches on "switchtotimeline"; "timeline" is kept for scripts.
function GotoTimeline(timeline, frame)
    thisAnim.timeline = timeline
    thisAnim.switchtotimeline = timeline
    if frame then thisAnim.jumpto = frame end
end

-- Fixed answers --------------------------------------------------------------------------------

local function Nothing() end
for _, name in ipairs({"FB_SetState", "Facebook_PostNewsStream", "Facebook_PostPhoto",
                       "Facebook_FriendList", "FBPauseAudio", "Facebook_TriggerMedalPopup",
                       "Facebook_StartLogin", "Facebook_UpdateLogin", "Facebook_StopLogin",
                       "Facebook_StartLogout", "Facebook_UpdateLogout", "Facebook_StopLogout",
                       "Facebook_IsLoggedIn", "Facebook_SaveCurrentUser",
                       "Facebook_LogoutCurrentUser", "Facebook_RemoveRequest",
                       "SetGlobalIntPreference", "CommitQueuedSaves"}) do
    _G[name] = Nothing
end
for _, name in ipairs({"FB_GetScreenWidth", "FB_GetScreenHeight", "GetModalWindowTime",
                       "GetGlobalIntPreference"}) do
    _G[name] = function() return 0 end
end
function FB_GetTopModalWindow() return "" end
function IsModalWindowOpen() return false end
function Facebook_IsVersionTwo() return false end
)lua";

}  // namespace

// The answer points at a constant with static lifetime: it stays valid for the whole run, ends
// with a null character, and must not be freed by the caller.
const char* TWindowScript::GetLibrarySource() {
    return kWindowLibrary;
}

}  // namespace VR50
