// The program itself started by a test in a home of its own: its settings and data stay in the
// test's temporary folder, it draws offscreen, no message box waits for an answer, and it writes
// its diagnostics.
#pragma once

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace ZandorTest
{

inline QProcessEnvironment programEnvironment(
    const QTemporaryDir& home, QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZANDOR6_NO_MESSAGE_BOXES"), QStringLiteral("1"));
    // A failing test shows the program's last output: with its diagnostics, but without the
    // frame traces, unless the caller chose other rules.
    if (!env.contains(QStringLiteral("QT_LOGGING_RULES")))
        env.insert(
            QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zandor.*.debug=true;*.frames.debug=false"));
    return env;
}

// The port the program's in-process back end listens on, from the line it writes once it does;
// 0 before that line. Started with --port=0, the program listens on any free port: nobody else
// can take it between the choice and the listening, as a port chosen by the test could be.
inline quint16 listeningPort(const QByteArray& output)
{
    static const QRegularExpression line(QStringLiteral("main / the back end listens on port (\\d+)"));
    const QRegularExpressionMatch match = line.match(QString::fromLocal8Bit(output));
    return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
}

} // namespace ZandorTest
