#include "desktop/findwindows.h"

#include "desktop/accessibility.h"

#include "shared/target.h"

#include <QFile>
#include <QFileInfo>
#include <QHostInfo>

namespace
{

bool executableMatches(const QString& path, const QString& wanted, bool subMatch)
{
    if (path.isEmpty())
        return false;
    return FindWindows::textMatches(path, wanted, subMatch)
        || FindWindows::textMatches(QFileInfo(path).fileName(), wanted, subMatch);
}

bool ownRulesMatch(HWND wnd, const Nortavex::Target* t)
{
    const int by = t->matchBy();
    if (!(by
            & (Nortavex::Target::MatchTitle | Nortavex::Target::MatchClass
                | Nortavex::Target::MatchExecutable)))
        return by & (Nortavex::Target::MatchChildTitle | Nortavex::Target::MatchChildClass);
    if ((by & Nortavex::Target::MatchTitle)
        && !FindWindows::textMatches(GetWindowText(wnd), t->name(), t->subMatch()))
        return false;
    if ((by & Nortavex::Target::MatchClass)
        && !FindWindows::textMatches(GetClassName(wnd), t->className(), t->subMatch()))
        return false;
    if ((by & Nortavex::Target::MatchExecutable)
        && !executableMatches(WindowExecutable(wnd), t->executable(), t->subMatch()))
        return false;
    return true;
}

bool childRulesMatch(HWND wnd, const Nortavex::Target* t)
{
    const int by = t->matchBy();
    if ((by & Nortavex::Target::MatchChildTitle)
        && !FindWindows::textMatches(GetWindowText(wnd), t->childName(), t->subMatch()))
        return false;
    if ((by & Nortavex::Target::MatchChildClass)
        && !FindWindows::textMatches(GetClassName(wnd), t->childClassName(), t->subMatch()))
        return false;
    return true;
}

QList<HWND> matchingChildren(HWND wnd, const Nortavex::Target* t)
{
    QList<HWND> found;
    for (HWND child : ChildWindows(wnd))
        if ((t->matchHidden() || IsWindowVisible(child)) && childRulesMatch(child, t))
            found << child;
    // Toolkits that draw their controls inside one window have no X child to find: their
    // controls, as the program publishes them on the accessibility bus, stand for child windows.
    if (found.isEmpty())
        found = AccessibleControls(wnd, t);
    return found;
}

bool wantsChildren(const Nortavex::Target* t)
{
    return t->matchBy() & (Nortavex::Target::MatchChildTitle | Nortavex::Target::MatchChildClass);
}

} // namespace

WindowObject::WindowObject(HWND wnd, QObject* parent)
    : QObject(parent)
    , m_wnd(wnd)
{
}

QString WindowObject::name() const
{
    return GetWindowText(m_wnd);
}

QString WindowObject::className() const
{
    return GetClassName(m_wnd);
}

QString WindowObject::executable() const
{
    return WindowExecutable(m_wnd);
}

bool WindowObject::match(const Nortavex::Target* target, bool children) const
{
    if (!target || !m_wnd || !ownRulesMatch(m_wnd, target))
        return false;
    return !children || !wantsChildren(target) || !matchingChildren(m_wnd, target).isEmpty();
}

FindWindows::FindWindows(QObject* parent)
    : QObject(parent)
{
}

FindWindows::~FindWindows() = default;

void FindWindows::clear()
{
    qDeleteAll(children());
}

bool FindWindows::fastMatch(const Nortavex::Target* target)
{
    clear();
    if (!target)
        return false;
    QList<HWND> matches;
    for (HWND wnd : TopLevelWindows(target->matchHidden())) {
        if (!ownRulesMatch(wnd, target))
            continue;
        if (wantsChildren(target))
            matches << matchingChildren(wnd, target);
        else
            matches << wnd;
    }
    if (target->oneMatch()) {
        const int index = target->matchNum();
        matches = index >= 0 && index < matches.size() ? QList<HWND> { matches.at(index) } : QList<HWND>();
    }
    for (HWND wnd : matches)
        new WindowObject(wnd, this);
    return !matches.isEmpty();
}

WindowObject* FindWindows::getForegroundWindow()
{
    const HWND wnd = GetForegroundWindow();
    return wnd ? new WindowObject(wnd, this) : nullptr;
}

bool FindWindows::getWindowTree()
{
    clear();
    const QList<HWND> windows = TopLevelWindows(!m_visibleOnly);
    for (HWND wnd : windows)
        addTree(wnd, this);
    return !windows.isEmpty();
}

void FindWindows::addTree(HWND wnd, QObject* parent)
{
    auto* object = new WindowObject(wnd, parent);
    HWND child = 0;
    while ((child = FindWindowEx(wnd, child, QString(), QString())) != 0)
        if (!m_visibleOnly || IsWindowVisible(child))
            addTree(child, object);
}

WindowObject* FindWindows::find(HWND wnd) const
{
    for (WindowObject* object : findChildren<WindowObject*>())
        if (object->wnd() == wnd)
            return object;
    return nullptr;
}

QString FindWindows::currentSession()
{
    return sessionName(currentHostName(), currentUserName());
}

QString FindWindows::currentHostName()
{
    return QHostInfo::localHostName();
}

QString FindWindows::currentUserName()
{
    QString user = qEnvironmentVariable("USERNAME");
    if (user.isEmpty())
        user = qEnvironmentVariable("USER");
    return user;
}

QString FindWindows::sessionName(const QString& hostName, const QString& userName)
{
    return hostName + QLatin1Char('|') + userName;
}

bool FindWindows::currentSessionMatch(const Nortavex::Target* target)
{
    return target && target->session() == currentSession();
}

QString FindWindows::getWindowName(HWND wnd)
{
    return wnd ? GetWindowText(wnd) : QString();
}

QString FindWindows::getClassName(HWND wnd)
{
    return wnd ? GetClassName(wnd) : QString();
}

QString FindWindows::getExecutableName(HWND wnd)
{
    return wnd ? WindowExecutable(wnd) : QString();
}

bool FindWindows::isWin64(const QString& executable)
{
    QFile file(executable);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(5);
    return head.size() == 5
        && head.startsWith("\x7f"
                           "ELF")
        && head.at(4) == 2;
}

bool FindWindows::textMatches(const QString& value, const QString& wanted, bool subMatch)
{
    if (subMatch)
        return value.contains(wanted, Qt::CaseInsensitive);
    return value == wanted;
}
