#pragma once

#include "displayfixture.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace ZandorTest
{

// A private accessibility bus for desktop tests: a session D-Bus of its own (no service
// activation) and at-spi2-core's bus launcher on it, which starts the accessibility bus and its
// registry and announces the bus on the display's root window. start() points this process's
// DBUS_SESSION_BUS_ADDRESS at the session bus; both programs are stopped when the fixture goes.
class AccessibilityBus
{
public:
    explicit AccessibilityBus(const DisplayFixture& display);
    ~AccessibilityBus();

    bool start(QString* error = nullptr);
    void stop();
    QString address() const { return m_address; }
    // The display's environment plus the buses and the toolkits' accessibility switches.
    QProcessEnvironment environment() const;
    // One control of a running program read back from the bus by a helper of its own (role name,
    // name or "" for any, index among the matches in tree order): found, states, text.
    QJsonObject read(qint64 pid, const QString& role, const QString& name, int index = 0) const;

private:
    const DisplayFixture& m_display;
    QTemporaryDir m_dir;
    QProcess m_session;
    QProcess m_launcher;
    QString m_address;
};

// Paths of the two accessible test programs: the GTK 3 one (python3-gi) and the Qt Widgets one.
QString gtkProbeProgram();
QString qtProbeProgram();

} // namespace ZandorTest
