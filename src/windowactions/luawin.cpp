#include "luawin.h"

#include "desktop/accessibility.h"
#include "desktop/findwindows.h"
#include "script/luafunctions.h"
#include "shared/target.h"

#include <QFileInfo>
#include <QThread>

namespace
{

int integer(lua_State* L, int index)
{
    return int(qint32(qint64(lua_tonumber(L, index))));
}

HWND handle(lua_State* L, int index)
{
    return HWND(quint32(qint64(lua_tonumber(L, index))));
}

int pushTrueOrError(lua_State* L, bool ok)
{
    if (ok) {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushnil(L);
    lua_pushnumber(L, GetLastError());
    return 2;
}

int pushNumberOrNil(lua_State* L, qint64 value)
{
    if (value)
        lua_pushnumber(L, lua_Number(value));
    else
        lua_pushnil(L);
    return 1;
}

int pushTextOrNil(lua_State* L, const QString& text)
{
    if (text.isEmpty())
        lua_pushnil(L);
    else
        luaP_pushString(L, text);
    return 1;
}

// A key as written, else with its first letter in lower case.
void field(lua_State* L, int table, const char* key)
{
    lua_getfield(L, table, key);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        QByteArray lower(key);
        lower[0] = char(QChar::toLower(ushort(lower[0])));
        lua_getfield(L, table, lower.constData());
    }
}

int getWindowMatches(lua_State* L)
{
    const int table = lua_gettop(L);
    if (table == 0 || !lua_istable(L, table))
        return 0;
    Nortavex::Target target;
    int by = 0;
    struct Text {
        const char* key;
        void (Nortavex::Target::*set)(const QString&);
        int bit;
    };
    const Text texts[] = {
        { "Name", &Nortavex::Target::setName, 0x1 },
        { "Class", &Nortavex::Target::setClassName, 0x2 },
        { "Filename", &Nortavex::Target::setExecutable, 0x4 },
        { "ChildName", &Nortavex::Target::setChildName, 0x40 },
        { "ChildClass", &Nortavex::Target::setChildClassName, 0x80 },
    };
    for (const Text& t : texts) {
        field(L, table, t.key);
        if (!lua_isnil(L, -1)) {
            (target.*t.set)(luaP_toString(L, -1));
            by |= t.bit;
        }
        lua_pop(L, 1);
    }
    struct Flag {
        const char* key;
        void (Nortavex::Target::*set)(bool);
    };
    const Flag flags[] = { { "SubMatch", &Nortavex::Target::setSubMatch },
        { "Topmost", &Nortavex::Target::setTopmost }, { "OneMatch", &Nortavex::Target::setOneMatch },
        { "MatchHidden", &Nortavex::Target::setMatchHidden }, { "UseVar", &Nortavex::Target::setUseVar } };
    for (const Flag& f : flags) {
        field(L, table, f.key);
        (target.*f.set)(lua_toboolean(L, -1));
        lua_pop(L, 1);
    }
    field(L, table, "OneMatchNum");
    target.setMatchNum(integer(L, -1));
    lua_pop(L, 1);
    field(L, table, "MatchBy");
    target.setMatchBy(lua_isnil(L, -1) ? by : integer(L, -1));
    lua_pop(L, 1);
    FindWindows finder;
    finder.fastMatch(&target);
    lua_newtable(L);
    int index = 1;
    for (QObject* child : finder.children()) {
        lua_pushnumber(L, qobject_cast<WindowObject*>(child)->wnd());
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

int showWindow(lua_State* L)
{
    luaP_checkArguments(L, "nn");
    return pushTrueOrError(L, ShowWindow(handle(L, 1), integer(L, 2)));
}

int setForegroundWindow(lua_State* L)
{
    luaP_checkArguments(L, "n");
    return pushTrueOrError(L, SetForegroundWindow(handle(L, 1)));
}

int forceForegroundWindow(lua_State* L)
{
    luaP_checkArguments(L, "n");
    const HWND h = handle(L, 1);
    if (!IsWindowVisible(h)) {
        lua_pushnil(L);
        return 1;
    }
    HWND front = GetForegroundWindow();
    if (!front)
        front = FindWindowEx(0, 0, QStringLiteral("Shell_TrayWnd"), QString());
    if (h == front) {
        lua_pushnumber(L, 1);
        return 1;
    }
    if (IsIconic(h))
        ShowWindow(h, SW_RESTORE);
    // No foreground lock or per-thread input on X: the Alt presses and the activation remain.
    for (int i = 0; i < 2; ++i) {
        keybd_event(0x12, 0x38, 0, 0);
        keybd_event(0x12, 0x38, KEYEVENTF_KEYUP, 0);
    }
    return pushNumberOrNil(L, SetForegroundWindow(h));
}

int closeWindow(lua_State* L)
{
    luaP_checkArguments(L, "n");
    return pushTrueOrError(L, CloseWindow(handle(L, 1)));
}

int destroyWindow(lua_State* L)
{
    luaP_checkArguments(L, "n");
    return pushTrueOrError(L, DestroyWindow(handle(L, 1)));
}

int moveWindow(lua_State* L)
{
    luaP_checkArguments(L, "nnnnnb");
    const BOOL repaint = lua_isboolean(L, 6) ? lua_toboolean(L, 6) : integer(L, 6);
    return pushTrueOrError(
        L, MoveWindow(handle(L, 1), integer(L, 2), integer(L, 3), integer(L, 4), integer(L, 5), repaint));
}

int hideWindowFromTaskbar(lua_State* L)
{
    const HWND h = HWND(quint32(qint64(luaL_checknumber(L, 1))));
    // Tool window, window edge, topmost, transparent, no parent notify: kept from the taskbar
    // and above others, without being shown.
    const qint32 added
        = WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE | WS_EX_TOPMOST | WS_EX_TRANSPARENT | WS_EX_NOPARENTNOTIFY;
    const qint32 previous = SetWindowLong(h, GWL_EXSTYLE, GetWindowLong(h, GWL_EXSTYLE) | added);
    if (!previous) {
        lua_pushnil(L);
        lua_pushnumber(L, GetLastError());
        return 2;
    }
    lua_pushnumber(L, previous);
    return 1;
}

// Nothing found because a program did not answer in time: nil and ERROR_TIMEOUT, not nil alone.
int pushUnanswered(lua_State* L, const AccessibilityWatch& watch, int results)
{
    if (!watch.unanswered() || !lua_isnil(L, -1))
        return results;
    lua_pushnumber(L, ERROR_TIMEOUT);
    return results + 1;
}

int findWindowEx(lua_State* L)
{
    luaP_checkArguments(L, "NNSS");
    const AccessibilityWatch watch;
    const int results = pushNumberOrNil(
        L, FindWindowEx(handle(L, 1), handle(L, 2), luaP_toString(L, 3), luaP_toString(L, 4)));
    return pushUnanswered(L, watch, results);
}

int getClassName(lua_State* L)
{
    luaP_checkArguments(L, "n");
    const QString name = GetClassName(handle(L, 1)).left(32767);
    if (name.isEmpty()) {
        lua_pushnil(L);
        lua_pushnumber(L, GetLastError());
        return 2;
    }
    luaP_pushString(L, name);
    return 1;
}

int getWindowText(lua_State* L)
{
    luaP_checkArguments(L, "n");
    return pushTextOrNil(L, GetWindowText(handle(L, 1)).left(32767));
}

int setWindowText(lua_State* L)
{
    luaP_checkArguments(L, "ns");
    if (SetWindowText(handle(L, 1), luaP_toString(L, 2))) {
        lua_pushnumber(L, 1);
        return 1;
    }
    return pushTrueOrError(L, false);
}

int getDesktopWindow(lua_State* L)
{
    luaP_checkArguments(L, "");
    lua_pushnumber(L, GetDesktopWindow());
    return 1;
}

int getForegroundWindow(lua_State* L)
{
    luaP_checkArguments(L, "");
    lua_pushnumber(L, GetForegroundWindow());
    return 1;
}

int getWindowThreadProcessId(lua_State* L)
{
    luaP_checkArguments(L, "n");
    return pushNumberOrNil(L, GetWindowThreadProcessId(handle(L, 1), nullptr));
}

int postMessage(lua_State* L)
{
    luaP_checkArguments(L, "nnNN");
    return pushTrueOrError(L,
        PostMessage(handle(L, 1), UINT(qint64(lua_tonumber(L, 2))), WPARAM(lua_tonumber(L, 3)),
            LPARAM(lua_tonumber(L, 4))));
}

int sendMessage(lua_State* L)
{
    luaP_checkArguments(L, "nnNN");
    const AccessibilityWatch watch;
    const int results = pushNumberOrNil(L,
        SendMessage(handle(L, 1), UINT(qint64(lua_tonumber(L, 2))), WPARAM(lua_tonumber(L, 3)),
            LPARAM(lua_tonumber(L, 4))));
    return pushUnanswered(L, watch, results);
}

// A call that failed gives nil and the last error code (ERROR_TIMEOUT for a program that did not
// answer). A message result of 0 reads nil, except for BM_GETCHECK, where 0 is an answer: the box
// is unchecked.
int sendMessageTimeout(lua_State* L)
{
    luaP_checkArguments(L, "nnNNnn");
    const UINT msg = UINT(qint64(lua_tonumber(L, 2)));
    LRESULT result = 0;
    const BOOL ok = SendMessageTimeout(handle(L, 1), msg, WPARAM(lua_tonumber(L, 3)),
        LPARAM(lua_tonumber(L, 4)), UINT(integer(L, 5)), UINT(qMax(0, integer(L, 6))), &result);
    if (!ok) {
        lua_pushnil(L);
        lua_pushnumber(L, GetLastError());
        return 2;
    }
    lua_pushnumber(L, ok);
    if (msg == BM_GETCHECK)
        lua_pushnumber(L, lua_Number(result));
    else
        pushNumberOrNil(L, result);
    return 2;
}

int sendMessageGetText(lua_State* L)
{
    luaP_checkArguments(L, "n");
    return pushTextOrNil(L, SendMessageGetText(handle(L, 1), 32767));
}

// Pointer positions in the normalised units of the input queue over the desktop window.
int toUnits(int value, int extent)
{
    return extent > 1 ? int(qint64(value) * 65535 / (extent - 1) + 1) : 0;
}

int moveMouse(lua_State* L)
{
    luaP_checkArguments(L, "nnNN");
    int x = integer(L, 1);
    int y = integer(L, 2);
    int speed = lua_isnumber(L, 3) ? integer(L, 3) : 0;
    const int relative = lua_isnumber(L, 4) ? integer(L, 4) : 0;
    RECT rect;
    if (relative && GetWindowRect(GetForegroundWindow(), &rect)) {
        x += rect.left;
        y += rect.top;
    }
    RECT desktop;
    GetWindowRect(GetDesktopWindow(), &desktop);
    const int tx = toUnits(x, desktop.right);
    const int ty = toUnits(y, desktop.bottom);
    if (speed == 0) {
        SendMouseMoveAbsolute(tx, ty);
        QThread::msleep(20);
        return 0;
    }
    if (speed < 0 || speed > 100)
        speed = 10;
    POINT cursor;
    GetCursorPos(&cursor);
    int cx = toUnits(cursor.x, desktop.right);
    int cy = toUnits(cursor.y, desktop.bottom);
    auto step = [speed](int& value, int target) {
        if (value == target)
            return;
        int delta = qAbs(target - value) / speed;
        if (delta < 32)
            delta = 32;
        value = value < target ? qMin(target, value + delta) : qMax(target, value - delta);
    };
    while (cx != tx || cy != ty) {
        step(cx, tx);
        step(cy, ty);
        SendMouseMoveAbsolute(cx, cy);
        QThread::msleep(20);
    }
    return 0;
}

void button(lua_State* L, bool press, bool release)
{
    const QString which = luaP_toString(L, 1).toUpper();
    DWORD down = MOUSEEVENTF_LEFTDOWN;
    DWORD up = MOUSEEVENTF_LEFTUP;
    if (which == QLatin1String("RIGHT")) {
        down = MOUSEEVENTF_RIGHTDOWN;
        up = MOUSEEVENTF_RIGHTUP;
    } else if (which == QLatin1String("MIDDLE")) {
        down = MOUSEEVENTF_MIDDLEDOWN;
        up = MOUSEEVENTF_MIDDLEUP;
    }
    if (press)
        mouse_event(down, 0, 0, 0, 0);
    if (press && release)
        QThread::msleep(ulong(qMax(0, integer(L, 2))));
    if (release)
        mouse_event(up, 0, 0, 0, 0);
}

int mouseClick(lua_State* L)
{
    luaP_checkArguments(L, "Sn");
    button(L, true, true);
    return 0;
}

int mouseDown(lua_State* L)
{
    luaP_checkArguments(L, "S");
    button(L, true, false);
    return 0;
}

int mouseUp(lua_State* L)
{
    luaP_checkArguments(L, "S");
    button(L, false, true);
    return 0;
}

int mouseWheel(lua_State* L)
{
    const int amount = int(luaL_checknumber(L, 1));
    mouse_event(MOUSEEVENTF_WHEEL, 0, 0, DWORD(amount), 0);
    return 0;
}

int getMousePosition(lua_State* L)
{
    if (lua_gettop(L) > 1)
        return luaL_error(L, "This routine requires 0 or 1 parameter");
    if (lua_gettop(L) == 1)
        luaP_checkArguments(L, "N");
    POINT point;
    GetCursorPos(&point);
    RECT rect;
    if (lua_gettop(L) == 1 && lua_isnumber(L, 1) && GetWindowRect(GetForegroundWindow(), &rect)) {
        point.x -= rect.left;
        point.y -= rect.top;
    }
    lua_pushnumber(L, point.x);
    lua_pushnumber(L, point.y);
    return 2;
}

int showCursor(lua_State* L)
{
    luaP_checkArguments(L, "n");
    lua_pushnumber(L, ShowCursor(integer(L, 1) != 0));
    return 1;
}

int screenSaverOn(lua_State* L)
{
    luaP_checkArguments(L, "");
    return pushTrueOrError(L, PostMessage(GetForegroundWindow(), WM_SYSCOMMAND, SC_SCREENSAVE, 0));
}

int screenSaverOff(lua_State* L)
{
    luaP_checkArguments(L, "");
    HWND saver = FindWindowEx(0, 0, QStringLiteral("WindowsScreenSaverClass"), QString());
    if (!saver)
        saver = FindWindowEx(0, 0, QStringLiteral("Default Screen Saver"), QString());
    return pushTrueOrError(L, saver && PostMessage(saver, WM_CLOSE, 0, 0));
}

int setScreenSaverEnable(lua_State* L)
{
    luaP_checkArguments(L, "N");
    const int wanted = lua_isnumber(L, 1) ? integer(L, 1) : 0;
    int active = 0;
    SystemParametersInfo(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    if ((active != 0) != (wanted != 0))
        SystemParametersInfo(SPI_SETSCREENSAVEACTIVE, UINT(wanted != 0), nullptr, 0);
    lua_pushnumber(L, active);
    return 1;
}

int getScreenSaverEnable(lua_State* L)
{
    luaP_checkArguments(L, "");
    int active = 0;
    SystemParametersInfo(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    return pushNumberOrNil(L, active);
}

int getTickCount(lua_State* L)
{
    luaP_checkArguments(L, "");
    lua_pushnumber(L, GetTickCount());
    return 1;
}

int shellExecuteEx(lua_State* L)
{
    luaP_checkArguments(L, "sSSN");
    // The lowest bit forced on, as the shell gets it: 0 becomes 1, 2 becomes 3.
    const int show = (lua_isnumber(L, 4) ? integer(L, 4) : 0) | 1;
    const bool ok
        = ShellExecuteEx(QString(), luaP_toString(L, 1), luaP_toString(L, 2), luaP_toString(L, 3), show);
    return pushNumberOrNil(L, ok ? 1 : 0);
}

int findProcess(lua_State* L)
{
    luaP_checkArguments(L, "s");
    const QString name = luaP_toString(L, 1).toLower();
    QList<ProcessEntry> entries;
    if (!ProcessSnapshot(&entries))
        return luaL_error(L, "Unable to create snapshot of processes.");
    for (const ProcessEntry& entry : qAsConst(entries))
        if (QFileInfo(entry.executable).fileName().toLower() == name) {
            lua_pushnumber(L, entry.pid);
            return 1;
        }
    lua_pushnil(L);
    return 1;
}

int terminateProcess(lua_State* L)
{
    luaP_checkArguments(L, "n");
    if (TerminateProcess(DWORD(integer(L, 1)), 0)) {
        lua_pushboolean(L, 1);
        lua_pushnil(L);
        return 2;
    }
    return pushTrueOrError(L, false);
}

const luaL_Reg functions[] = {
    { "getWindowMatches", getWindowMatches },
    { "showWindow", showWindow },
    { "setForegroundWindow", setForegroundWindow },
    { "forceForegroundWindow", forceForegroundWindow },
    { "closeWindow", closeWindow },
    { "destroyWindow", destroyWindow },
    { "moveWindow", moveWindow },
    { "hideWindowFromTaskbar", hideWindowFromTaskbar },
    { "findWindowEx", findWindowEx },
    { "getClassName", getClassName },
    { "getWindowText", getWindowText },
    { "setWindowText", setWindowText },
    { "getDesktopWindow", getDesktopWindow },
    { "getForegroundWindow", getForegroundWindow },
    { "getWindowThreadProcessId", getWindowThreadProcessId },
    { "postMessage", postMessage },
    { "sendMessage", sendMessage },
    { "sendMessageTimeout", sendMessageTimeout },
    { "sendMessageGetText", sendMessageGetText },
    { "moveMouse", moveMouse },
    { "mouseClick", mouseClick },
    { "mouseDown", mouseDown },
    { "mouseUp", mouseUp },
    { "mouseWheel", mouseWheel },
    { "getMousePosition", getMousePosition },
    { "showCursor", showCursor },
    { "screenSaverOn", screenSaverOn },
    { "screenSaverOff", screenSaverOff },
    { "setScreenSaverEnable", setScreenSaverEnable },
    { "getScreenSaverEnablev", getScreenSaverEnable },
    { "getTickCount", getTickCount },
    { "shellExecuteEx", shellExecuteEx },
    { "findProcess", findProcess },
    { "terminateProcess", terminateProcess },
    { nullptr, nullptr },
};

} // namespace

void LuaWin::bind(lua_State* L, bool open)
{
    if (open) {
        lua_getglobal(L, "win");
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_setglobal(L, "win");
        }
        for (const luaL_Reg* f = functions; f->name; ++f) {
            QByteArray upper(f->name);
            upper[0] = char(QChar::toUpper(ushort(upper[0])));
            // One function value under both names, so that the two compare equal.
            lua_pushcfunction(L, f->func);
            lua_pushvalue(L, -1);
            lua_setfield(L, -3, f->name);
            lua_setfield(L, -2, upper.constData());
        }
    } else {
        lua_pushnil(L);
        lua_setglobal(L, "win");
    }
    lua_settop(L, 0);
}
