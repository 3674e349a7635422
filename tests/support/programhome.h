// The program itself started by a test in a home of its own: its settings and data stay in the
// test's temporary folder, it draws offscreen, no message box waits for an answer, and it writes
// its diagnostics.
#pragma once

#include <QHostAddress>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>

namespace ZandorTest
{

// A loopback TCP port that was free when asked.
inline quint16 freeTcpPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

inline QProcessEnvironment programEnvironment(
    const QTemporaryDir& home, QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZANDOR6_NO_MESSAGE_BOXES"), QStringLiteral("1"));
    // The program's own diagnostics are off by default: tests read them, and show them when a
    // test fails. Frame traces stay off.
    if (!env.contains(QStringLiteral("QT_LOGGING_RULES")))
        env.insert(
            QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zandor.*.debug=true;*.frames.debug=false"));
    return env;
}

} // namespace ZandorTest
