#pragma once

// Reads the display's state with the X tools (xwininfo, xprop, xdotool), never through the
// desktop layer under test.

#include "displayfixture.h"

#include <QDir>
#include <QFile>
#include <QRect>
#include <QRegularExpression>

namespace DesktopCheck
{

inline int number(const QString& text, const QString& label)
{
    const QRegularExpression re(QRegularExpression::escape(label) + QStringLiteral(":\\s*(-?\\d+)"));
    const auto match = re.match(text);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The window's frame: its client rectangle grown by the frame extents the manager announces.
inline QRect frame(const ZandorTest::DisplayFixture& d, quint32 window)
{
    const QString info
        = d.run(QStringLiteral("xwininfo"), { QStringLiteral("-id"), QString::number(window) });
    const QString extents = d.run(QStringLiteral("xprop"),
        { QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_FRAME_EXTENTS") });
    int left = 0, right = 0, top = 0, bottom = 0;
    const QStringList parts = extents.section(QLatin1Char('='), 1).split(QLatin1Char(','));
    if (parts.size() == 4) {
        left = parts[0].trimmed().toInt();
        right = parts[1].trimmed().toInt();
        top = parts[2].trimmed().toInt();
        bottom = parts[3].trimmed().toInt();
    }
    const int x = number(info, QStringLiteral("Absolute upper-left X"));
    const int y = number(info, QStringLiteral("Absolute upper-left Y"));
    const int w = number(info, QStringLiteral("Width"));
    const int h = number(info, QStringLiteral("Height"));
    return QRect(x - left, y - top, w + left + right, h + top + bottom);
}

inline QString mapState(const ZandorTest::DisplayFixture& d, quint32 window)
{
    const QString info
        = d.run(QStringLiteral("xwininfo"), { QStringLiteral("-id"), QString::number(window) });
    const auto match = QRegularExpression(QStringLiteral("Map State:\\s*(\\w+)")).match(info);
    return match.captured(1);
}

inline QString netState(const ZandorTest::DisplayFixture& d, quint32 window)
{
    return d
        .run(QStringLiteral("xprop"),
            { QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_STATE") })
        .trimmed();
}

inline quint32 activeWindow(const ZandorTest::DisplayFixture& d)
{
    return d.run(QStringLiteral("xdotool"), { QStringLiteral("getactivewindow") }).trimmed().toUInt();
}

inline QPoint mouse(const ZandorTest::DisplayFixture& d)
{
    const QString out = d.run(QStringLiteral("xdotool"), { QStringLiteral("getmouselocation") });
    const auto match = QRegularExpression(QStringLiteral("x:(\\d+) y:(\\d+)")).match(out);
    return QPoint(match.captured(1).toInt(), match.captured(2).toInt());
}

inline bool tool(const ZandorTest::DisplayFixture& d, const QStringList& arguments)
{
    int code = -1;
    d.run(QStringLiteral("xdotool"), arguments, &code);
    return code == 0;
}

// The first argument (the hook port) of every running hookhost started from one of these paths,
// from /proc; programs of other builds on the machine are not counted. With a display, only the
// hookhosts on it: the programs of another test run beside this one (of the same build, on a
// display of its own) notify ports of their own, which may be ports this test's programs held
// before.
inline QStringList hookHosts(const QStringList& programs, const QString& display = QString())
{
    QStringList ports;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = file.readAll().split('\0');
        if (args.isEmpty() || !programs.contains(QString::fromLocal8Bit(args.first())))
            continue;
        if (!display.isEmpty()) {
            QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
            if (!environment.open(QIODevice::ReadOnly)
                || !environment.readAll().split('\0').contains("DISPLAY=" + display.toLocal8Bit()))
                continue;
        }
        ports << QString::fromLocal8Bit(args.value(1));
    }
    return ports;
}

} // namespace DesktopCheck
