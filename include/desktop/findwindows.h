#pragma once

#include "desktop/windows.h"

#include <QObject>
#include <QString>

namespace Nortavex
{
class Target;
}

// One window found by FindWindows: its handle and the texts it was matched by.
class WindowObject : public QObject
{
    Q_OBJECT

public:
    WindowObject(HWND wnd, QObject* parent = nullptr);

    HWND wnd() const { return m_wnd; }
    QString name() const;
    QString className() const;
    QString executable() const;

    // Whether this window itself matches the target's title, class and executable rules (bits
    // 0x1, 0x2, 0x4). With children set, a target that asks for a child window (0x40, 0x80)
    // also needs one of this window's X child windows to match.
    bool match(const Nortavex::Target* target, bool children) const;

private:
    HWND m_wnd;
};

// Searches the desktop's windows for a window target. Matching rules:
// - Candidates are the window manager's client windows, the top of the stacking order first;
//   with matchHidden also unmapped and minimised ones, otherwise only those shown.
// - matchBy 0x1 compares the title, 0x2 the class (WM_CLASS, the class part), 0x4 the
//   executable (its full path or its file name). Each compares exactly, or with subMatch as a
//   case-insensitive substring. Every selected rule must hold; with none of 0x1, 0x2, 0x4 every
//   candidate passes when 0x40 or 0x80 is set, and nothing matches otherwise.
// - 0x40 (child title) and 0x80 (child class) replace each matching window by those of its X
//   child windows (at any depth, shown ones unless matchHidden) that match childName and
//   childClassName by the same comparison. Where no X child window matches, the window's
//   controls on the accessibility bus do (see accessibility.h): childName compares with a
//   control's name or with its path of names ("File > Quit"), childClassName with its role name
//   ("check box", "push button", "text", "menu item"); with matchHidden also controls not shown.
// - oneMatch keeps only the matchNum-th match (counted from 0), or none.
// - topmost and useVar are carried for the callers and not read here; 0x100 neither.
// Without a display nothing matches.
class FindWindows : public QObject
{
    Q_OBJECT

public:
    explicit FindWindows(QObject* parent = nullptr);
    ~FindWindows() override;

    // True when windows matched; the finder's children are then one WindowObject per match,
    // in the order above. Earlier results are dropped first.
    bool fastMatch(const Nortavex::Target* target);
    // The active window (_NET_ACTIVE_WINDOW) as a child of the finder; null when none.
    WindowObject* getForegroundWindow();

    // The whole tree: top-level windows as children of the finder, each X child window as a child
    // of its parent window's object (its index among siblings is a target's matchNum).
    bool getWindowTree();
    WindowObject* find(HWND wnd) const;
    void setVisibleOnly(bool visibleOnly) { m_visibleOnly = visibleOnly; }

    // "host|user" of this process: the name each front end announces for its session. The front
    // end announces currentHostName() and currentUserName(), and joins announced pairs with
    // sessionName(), so a session named here and one announced can never differ.
    static QString currentSession();
    static QString currentHostName();
    // USERNAME, else USER.
    static QString currentUserName();
    static QString sessionName(const QString& hostName, const QString& userName);
    static bool currentSessionMatch(const Nortavex::Target* target);
    static QString getWindowName(HWND wnd);
    static QString getClassName(HWND wnd);
    static QString getExecutableName(HWND wnd);
    // The file is a 64-bit ELF program.
    static bool isWin64(const QString& executable);
    // Exact, or case-insensitive substring with subMatch.
    static bool textMatches(const QString& value, const QString& wanted, bool subMatch);

private:
    void clear();
    void addTree(HWND wnd, QObject* parent);

    bool m_visibleOnly = true;
};
