#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

#include <memory>

namespace ZandorTest
{

// A private D-Bus daemon that this process uses as its system bus, with python3-dbusmock
// services on it (logind's template, or a template file of tests/support). Start it before the
// first use of QtDBus in the process: start() refuses when the system bus QtDBus reaches is not
// this daemon, so no test can reach the machine's own services.
class SystemBusFixture
{
public:
    SystemBusFixture();
    ~SystemBusFixture();

    bool start(QString* error = nullptr);
    QString address() const { return m_address; }

    // Starts "python3 -m dbusmock --system --template <template>" with the JSON parameters and
    // waits until it owns its bus name.
    bool startMock(
        const QString& templateName, const QString& busName, const QString& parameters = QString());

    // Methods of org.freedesktop.DBus.Mock on an object of a mock service.
    bool addMethod(const QString& busName, const QString& path, const QString& interface, const QString& name,
        const QString& inSignature, const QString& outSignature, const QString& code);
    // The calls the mock received, as "Method(arg, ...)".
    QStringList calls(const QString& busName, const QString& path);
    bool clearCalls(const QString& busName, const QString& path);
    // Calls any method of the mock's own interface; false on an error reply.
    bool mockCall(
        const QString& busName, const QString& path, const QString& method, const QVariantList& arguments);

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QList<std::shared_ptr<QProcess>> m_mocks;
    QString m_address;
};

} // namespace ZandorTest
