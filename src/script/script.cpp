// Scripts on Lua 5.4: the state in its fixed arena, the safe libraries, and
// the functions that talk to the line, the transfers and the settings.
#include "script/script.h"

#include <lua.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "capture/capture.h"
#include "capture/text_transfer.h"
#include "core/command_line.h"
#include "core/settings.h"
#include "files/file_names.h"
#include "kermit/kermit_commands.h"
#include "kermit/kermit_packet.h"
#include "machine/comm_port.h"
#include "machine/console.h"
#include "machine/tick_clock.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "screen/terminal.h"
#include "script/lua_arena.h"
#include "ui/prompts.h"
#include "ui/repaint_row.h"
#include "ui/transfer_modes.h"
#include "ui/transfer_window.h"
#include "ui/typing.h"
#include "xfer/block_commands.h"
#include "zmodem/zmodem.h"

namespace Script {

namespace {

constexpr int kArrivedSize = 65536;  // what expect looks at, at most
constexpr int kFileSize = 262144;    // the longest script file
constexpr int kLookBytes = 4096;     // received bytes taken in one look
constexpr double kDefaultExpect = 10.0;
constexpr double kLongestWait = 86400.0 * 20;
constexpr int kHookInstructions = 100000;
constexpr int kOutSize = 4096;

char arrived[kArrivedSize];
int arrivedLength = 0;
bool stopRequested = false;
int findFunction = LUA_NOREF;  // string.find, kept in the registry
char fileText[kFileSize];
char stopMarker;                // its address is the error a stop raises

// ---- what arrives, as text, without a screen ----

enum FilterState : char { kText, kEscape, kSequence, kString, kStringEscape };
FilterState filter = kText;
uint8_t out[kOutSize];

// Escape sequences and control characters go; lines end with LF alone.
void writeText(const uint8_t* bytes, int count) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        switch (filter) {
        case kText:
            if (b == 27) filter = kEscape;
            else if (b >= 32 || b == '\n' || b == '\t') out[n++] = b;
            break;
        case kEscape:
            if (b == '[') filter = kSequence;
            else if (b == ']' || b == 'P' || b == '_' || b == '^') filter = kString;
            else if (b < 0x20 || b > 0x2F) filter = kText;  // an intermediate waits for its final
            break;
        case kSequence:
            if (b >= 0x40 && b <= 0x7E) filter = kText;
            break;
        case kString:
            if (b == 7) filter = kText;
            else if (b == 27) filter = kStringEscape;
            break;
        case kStringEscape: filter = b == '\\' ? kText : kString; break;
        }
        if (n == kOutSize) {
            Platform::writeOutput(out, n);
            n = 0;
        }
    }
    if (n > 0) Platform::writeOutput(out, n);
}

// expect looks at the newest kArrivedSize bytes.
void keepArrived(const uint8_t* bytes, int count) {
    if (count >= kArrivedSize) {
        memcpy(arrived, bytes + count - kArrivedSize, kArrivedSize);
        arrivedLength = kArrivedSize;
        return;
    }
    if (arrivedLength + count > kArrivedSize) {
        const int drop = arrivedLength + count - kArrivedSize;
        memmove(arrived, arrived + drop, static_cast<size_t>(arrivedLength - drop));
        arrivedLength -= drop;
    }
    memcpy(arrived + arrivedLength, bytes, static_cast<size_t>(count));
    arrivedLength += count;
}

// What the remote sends while a text send owns the line: kept, and written
// out without a screen, as the script's own looks do.
void keepShown(uint8_t ch) {
    keepArrived(&ch, 1);
    if (!Platform::hasScreen()) writeText(&ch, 1);
}

// ---- the session while the script runs ----

// One look at the keyboard and the line, as the terminal loop's pass makes
// it; true when anything moved.
bool look() {
    MessageLine::expire();
    CaptureCheck();
    bool moved = false;
    const bool screen = Platform::hasScreen();
    if (screen) {
        const int key = Console::readKey();
        if (key != 0) {
            moved = true;
            if (Console::lastKeyExtended) SendExtendedKey(Console::lastScanCode);
            else if (key == Settings.commandKey) stopRequested = true;
            else SendTyped(static_cast<uint8_t>(key));
        }
    }
    for (int taken = 0; taken < kLookBytes;) {
        const uint8_t* bytes = nullptr;
        int run = ReceiveRing::peek(&bytes);
        if (run == 0) break;
        if (Capturing) run = 1;  // capture may ask the remote to pause at any byte
        Terminal::showRun(bytes, run);
        if (!screen) writeText(bytes, run);
        keepArrived(bytes, run);
        ReceiveRing::skip(run);
        taken += run;
        moved = true;
    }
    if (screen && moved) ScreenBuffer::placeCursor();
    return moved;
}

void stopIfAsked(lua_State* L) {
    if (!stopRequested) return;
    lua_pushlightuserdata(L, &stopMarker);
    lua_error(L);
}

// A Lua loop that never calls a function of ours still lets the line and
// the command key be seen.
void hook(lua_State* L, lua_Debug*) {
    look();
    stopIfAsked(L);
}

bool elapsed(int32_t start, double seconds) {
    const uint32_t ms = static_cast<uint32_t>(seconds * 1000.0);
    return static_cast<uint32_t>(TickClock::uptime.load()) - static_cast<uint32_t>(start) >= ms;
}

double seconds(lua_State* L, int index, double fallback) {
    double s = luaL_optnumber(L, index, fallback);
    if (!(s >= 0)) return 0;
    return s > kLongestWait ? kLongestWait : s;
}

// ---- the script's functions ----

int luaSend(lua_State* L) {
    size_t n = 0;
    const char* text = luaL_checklstring(L, 1, &n);
    for (size_t i = 0; i < n; ++i)
        CommPort::send(ApplyParity(static_cast<uint8_t>(text[i]), Settings.parity));
    return 0;
}

// A match in what arrived: its text and captures on the stack (their count),
// and what arrived up to its end is used up; 0 when none.
int match(lua_State* L) {
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, findFunction);
    lua_pushlstring(L, arrived, static_cast<size_t>(arrivedLength));
    lua_pushvalue(L, 1);
    // A bad pattern is the script's fault at the line of its expect.
    if (lua_pcall(L, 2, LUA_MULTRET, 0) != LUA_OK) {
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
        lua_error(L);
    }
    const int results = lua_gettop(L) - top;
    if (results < 2 || lua_isnil(L, top + 1)) {
        lua_settop(L, top);
        return 0;
    }
    const lua_Integer first = lua_tointeger(L, top + 1);
    const lua_Integer last = lua_tointeger(L, top + 2);
    lua_pushlstring(L, arrived + first - 1, static_cast<size_t>(last - first + 1));
    lua_replace(L, top + 2);
    lua_remove(L, top + 1);
    memmove(arrived, arrived + last, static_cast<size_t>(arrivedLength - last));
    arrivedLength -= static_cast<int>(last);
    return results - 1;
}

int luaExpect(lua_State* L) {
    luaL_checkstring(L, 1);
    const double limit = seconds(L, 2, kDefaultExpect);
    lua_settop(L, 1);
    const int32_t start = TickClock::uptime.load();
    bool fresh = true;
    for (;;) {
        if (fresh) {
            const int found = match(L);
            if (found > 0) return found;
        }
        stopIfAsked(L);
        if (elapsed(start, limit) || (CommPort::lineGone() && ReceiveRing::ready() == 0)) break;
        fresh = look();
        if (!fresh) IdleStep();
    }
    lua_pushnil(L);
    return 1;
}

int luaWait(lua_State* L) {
    const double limit = seconds(L, 1, 0);
    const int32_t start = TickClock::uptime.load();
    while (!elapsed(start, limit)) {
        stopIfAsked(L);
        if (!look()) IdleStep();
    }
    return 0;
}

// The arguments from first on as one text, tab between them, as print has it.
const char* joined(lua_State* L, int first) {
    const int top = lua_gettop(L);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = first; i <= top; ++i) {
        if (i > first) luaL_addchar(&b, '\t');
        luaL_tolstring(L, i, nullptr);
        luaL_addvalue(&b);
    }
    luaL_pushresult(&b);
    return lua_tostring(L, -1);
}

int luaLog(lua_State* L) {
    const char* text = joined(L, 1);
    if (Platform::hasScreen()) {
        char shown[200];
        Console::makeVisible(shown, sizeof shown, text);
        MessageLine::show("%s", shown);
        ScreenBuffer::placeCursor();
    } else {
        Platform::writeError(text);
    }
    return 0;
}

int luaExit(lua_State* L) {
    endProgram(static_cast<int>(luaL_optinteger(L, 1, 0)));
}

int luaSet(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    bool line = false;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        if (lua_type(L, -2) != LUA_TSTRING) return luaL_error(L, "set: a key that is not a name");
        const char* key = lua_tostring(L, -2);
        const char* value = luaL_tolstring(L, -1, nullptr);
        const CommandLine::Option* o = CommandLine::find(key);
        if (o == nullptr || o->target != CommandLine::kSetting || strcmp(key, "capture") == 0)
            return luaL_error(L, "set: no setting '%s'", key);
        if (const char* wrong = CommandLine::take(*o, value))
            return luaL_error(L, "set: %s '%s': %s", key, value, wrong);
        line = line || strcmp(key, "baud") == 0 || strcmp(key, "framing") == 0 ||
               strcmp(key, "flow") == 0;
        lua_pop(L, 2);
    }
    if (line && (CommPort::setBaud(Settings.baud) == 0 || !CommPort::setFraming()))
        return luaL_error(L, "set: the line refuses its speed or framing");
    return 0;
}

int luaCapture(lua_State* L) {
    if (Capturing) StopCapture();
    if (lua_isnoneornil(L, 1)) return 0;
    const char* name = luaL_checkstring(L, 1);
    Screen::moveTo(1, 3);
    const bool started = CaptureTo(name);
    ScreenBuffer::placeCursor();
    if (!started) return luaL_error(L, "capture: cannot write %s", name);
    return 0;
}

struct Way {
    uint16_t mode;
    void (*send)();
    void (*receive)();
};
#define VASTREL_MODE_WAY(id, number, word, name, key, label, send, receive) Way{number, send, receive},
const Way kWays[] = {VASTREL_TRANSFER_MODES(VASTREL_MODE_WAY)};
#undef VASTREL_MODE_WAY

// What the transfer's last word in the window says of it.
bool wentWhole(uint16_t mode, bool sending) {
    const char* status = TransferWindow::lastStatus;
    while (*status == '\a') ++status;
    if (mode == TransferModes::kZmodem)
        return ZmodemTransfer.result == 0 && ZmodemTransfer.failed == 0 && ZmodemTransfer.files > 0;
    // A text file goes as it is; only a line that went cuts it short.
    if (mode == TransferModes::kAscii) return !CommPort::lineGone();
    if (mode == TransferModes::kKermit) return strcmp(status, sending ? "All Files Sent OK" : "All Files Recieived") == 0;
    static const char* const kWhole[] = {"All files transmitted", "file transfer complete", "Transfer complete",
                                         "All files received"};
    for (const char* w : kWhole)
        if (strcmp(status, w) == 0) return true;
    return false;
}

// Every name to send matches a file: a name that matches none did not go.
bool allNamesMatch(const char* answer) {
    char word[kAnswerLength + 5];
    for (const char* p = answer; *p != '\0';) {
        TakeName(word, p);
        ExpandDirectory(word);
        FindData data{};
        if (!FindFile(word, 0, &data)) return false;
        while (*p != '\0' && *p != ' ') ++p;
        while (*p == ' ') ++p;
    }
    return true;
}

// The transfer draws its window as the t and r commands do; what it covered
// comes back as after a command.
void repaintAfter() {
    if (!Platform::hasScreen() || RepaintRow == 0) return;
    if (MessageLine::shown) ScreenBuffer::repaint(3, RepaintRow);
    else ScreenBuffer::repaint(0, RepaintRow);
    ScreenBuffer::placeCursor();
}

int luaTransfer(lua_State* L) {
    const char* way = luaL_checkstring(L, 1);
    const bool sending = strcmp(way, "send") == 0;
    if (!sending && strcmp(way, "receive") != 0)
        return luaL_error(L, "transfer: '%s' is not \"send\" or \"receive\"", way);
    const char* modeName = luaL_checkstring(L, 2);
    const CommandLine::Option* modeOption = CommandLine::find("mode");
    if (const char* wrong = CommandLine::check(*modeOption, modeName))
        return luaL_error(L, "transfer: mode '%s': %s", modeName, wrong);
    char answer[kAnswerLength + 1] = "";
    size_t used = 0;
    for (int i = 3; i <= lua_gettop(L); ++i) {
        size_t n = 0;
        const char* name = luaL_checklstring(L, i, &n);
        if (used + n + 1 > kAnswerLength) return luaL_error(L, "transfer: more names than 80 characters");
        if (used > 0) answer[used++] = ' ';
        memcpy(answer + used, name, n);
        used += n;
        answer[used] = '\0';
    }
    const uint16_t kept = Settings.transferMode;
    CommandLine::take(*modeOption, modeName);
    const uint16_t mode = Settings.transferMode;
    // An ASCII receive runs until a key ends it; a script reads text with
    // expect() or capture() instead.  An ASCII send takes one file.
    if (mode == TransferModes::kAscii && (!sending || strchr(answer, ' ') != nullptr)) {
        Settings.transferMode = kept;
        return luaL_error(L, sending ? "transfer: ascii sends one file"
                                     : "transfer: ascii text is read with expect() or capture()");
    }
    // A directory to receive into is named as one, so that every protocol's
    // prompt takes it as the place and not as a file's name.
    if (!sending && used > 0 && used + 1 <= kAnswerLength && strchr(answer, ' ') == nullptr &&
        answer[used - 1] != '/' && answer[used - 1] != '\\' && NamesDirectory(answer)) {
        answer[used++] = '/';
        answer[used] = '\0';
    }
    if (used == 0) {
        if (sending) {
            Settings.transferMode = kept;
            return luaL_error(L, "transfer: no file to send");
        }
        strcpy(answer, "*");  // the current directory, for the batch protocols
    }
    const bool found = !sending || allNamesMatch(answer);
    void (*run)() = nullptr;
    for (const Way& w : kWays)
        if (w.mode == mode) run = sending ? w.send : w.receive;
    if (run == nullptr) {
        Settings.transferMode = kept;
        return luaL_error(L, "transfer: mode '%s' has no engine", modeName);
    }
    // What arrived before the transfer is behind it: an expect after it
    // looks at what follows (the prompt after the transfer, not the one
    // before it).
    arrivedLength = 0;
    TransferWindow::lastStatus[0] = '\0';
    ZmodemTransfer.result = -1;
    RepaintRow = 3;
    MessageLine::shown = false;
    PromptAnswer = answer;
    ShowReceivedHook = keepShown;
    run();
    ShowReceivedHook = nullptr;
    PromptAnswer = nullptr;
    const bool whole = found && wentWhole(mode, sending);
    Settings.transferMode = kept;
    repaintAfter();
    lua_pushboolean(L, whole ? 1 : 0);
    return 1;
}

// Lua's load may give text only: a compiled chunk can break the state.
const char kSafeLoad[] =
    "local load = load\n"
    "_G.load = function(chunk, name, mode, ...)\n"
    "  if select('#', ...) > 0 then return load(chunk, name, 't', ...) end\n"
    "  return load(chunk, name, 't')\n"
    "end\n";

void openLibraries(lua_State* L) {
    static const luaL_Reg kLibraries[] = {
        {LUA_GNAME, luaopen_base},          {LUA_TABLIBNAME, luaopen_table},
        {LUA_STRLIBNAME, luaopen_string},   {LUA_MATHLIBNAME, luaopen_math},
        {LUA_UTF8LIBNAME, luaopen_utf8},    {LUA_COLIBNAME, luaopen_coroutine},
    };
    for (const luaL_Reg& lib : kLibraries) {
        luaL_requiref(L, lib.name, lib.func, 1);
        lua_pop(L, 1);
    }
    // Of os, the clock only.
    luaL_requiref(L, LUA_OSLIBNAME, luaopen_os, 0);
    lua_newtable(L);
    for (const char* name : {"time", "clock", "date", "difftime"}) {
        lua_getfield(L, -2, name);
        lua_setfield(L, -2, name);
    }
    lua_setglobal(L, LUA_OSLIBNAME);
    lua_pop(L, 1);
    // No files but through the program's own functions.
    for (const char* name : {"dofile", "loadfile"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    lua_getglobal(L, LUA_STRLIBNAME);
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    lua_getfield(L, -1, "find");
    findFunction = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    luaL_loadbufferx(L, kSafeLoad, sizeof kSafeLoad - 1, "=load", "t");
    lua_call(L, 0, 0);
    static const luaL_Reg kFunctions[] = {
        {"send", luaSend},         {"expect", luaExpect}, {"wait", luaWait},
        {"transfer", luaTransfer}, {"set", luaSet},       {"capture", luaCapture},
        {"log", luaLog},           {"print", luaLog},     {"exit", luaExit},
    };
    for (const luaL_Reg& f : kFunctions) {
        lua_pushcfunction(L, f.func);
        lua_setglobal(L, f.name);
    }
}

// Runs the chunk under a protected call; a failure's text into error.
int protectedRun(lua_State* L, const char* text, int size, const char* name) {
    char chunkName[Script::kErrorSize];
    snprintf(chunkName, sizeof chunkName, "@%s", name);
    int status = luaL_loadbufferx(L, text, static_cast<size_t>(size), chunkName, "t");
    if (status != LUA_OK) return status;
    lua_sethook(L, hook, LUA_MASKCOUNT, kHookInstructions);
    return lua_pcall(L, 0, 0, 0);
}

}  // namespace

Ending runText(const char* text, int size, const char* name, char* error, int errorSize) {
    LuaArena::reset();
    lua_State* L = lua_newstate(LuaArena::allocate, nullptr);
    if (L == nullptr) {
        snprintf(error, static_cast<size_t>(errorSize), "%s: not enough memory for the script", name);
        return kFailed;
    }
    arrivedLength = 0;
    stopRequested = false;
    filter = kText;
    PromptsWithoutKeys = !Platform::hasScreen();
    Ending ending = kEnded;
    int status = LUA_OK;
    {
        // Opening the libraries can fail only for memory; run it protected too.
        lua_pushcfunction(L, [](lua_State* S) {
            openLibraries(S);
            return 0;
        });
        status = lua_pcall(L, 0, 0, 0);
        if (status == LUA_OK) status = protectedRun(L, text, size, name);
    }
    if (status != LUA_OK) {
        if (stopRequested) {
            ending = kStopped;
        } else {
            ending = kFailed;
            const char* why = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "an error that is not a text";
            snprintf(error, static_cast<size_t>(errorSize), "%s", why);
        }
    }
    lua_close(L);
    findFunction = LUA_NOREF;
    PromptsWithoutKeys = false;
    PromptAnswer = nullptr;
    if (ending == kStopped) {
        MessageLine::show("Script stopped: the line is yours");
        ScreenBuffer::placeCursor();
    }
    return ending;
}

Ending run(const char* path, char* error, int errorSize) {
    char why[Script::kErrorSize];
    const int n = Platform::readHostFile(path, fileText, kFileSize, why, sizeof why);
    if (n < 0) {
        snprintf(error, static_cast<size_t>(errorSize), "%s", why);
        return kFailed;
    }
    if (n == kFileSize) {
        snprintf(error, static_cast<size_t>(errorSize), "%.200s: larger than %d bytes", path, kFileSize - 1);
        return kFailed;
    }
    return runText(fileText, n, path, error, errorSize);
}

void endProgram(int code) {
    if (Capturing) StopCapture();
    if (Platform::hasScreen()) {
        ScreenBuffer::repaint(0, Settings.statusRow);
        Screen::moveTo(Settings.statusRow, 0);
    }
    TickClock::remove();
    CommPort::close();
    Platform::setBreakCheck(SavedBreakCheck);
    Platform::exitProgram(code);
}

}  // namespace Script
