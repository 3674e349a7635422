// The program itself started by a test in a home of its own: its settings and data stay in the
// test's temporary folder, it draws offscreen, and no message box waits for an answer.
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
    return env;
}

} // namespace ZandorTest
