#include "startupoptions.h"
#include "clientstartup.h"

namespace
{
// The port the chooser offers, and a back end listens on, until another is chosen.
constexpr int ShippedPort = 1024;
} // namespace

StartupOptions::Table StartupOptions::parse(const QStringList& arguments)
{
    const QString inproc = QStringLiteral("--inproc");
    const QString host = QStringLiteral("--host=");
    const QString password = QStringLiteral("--password=");
    const QString port = QStringLiteral("--port=");
    const QString secure = QStringLiteral("--secure");
    const QString tray = QStringLiteral("--tray");
    const QString gui = QStringLiteral("--gui=");
    const QString yes = QStringLiteral("true");

    Table options;
    for (const QString& argument : arguments) {
        // Each test on its own: one argument may match several options.
        if (argument.startsWith(inproc))
            options.insert(QStringLiteral("inproc"), yes);
        if (argument.startsWith(host))
            options.insert(QStringLiteral("host"), argument.mid(host.size()));
        if (argument.startsWith(password))
            options.insert(QStringLiteral("password"), argument.mid(password.size()));
        if (argument.startsWith(port))
            options.insert(QStringLiteral("port"), argument.mid(port.size()));
        if (argument.startsWith(secure))
            options.insert(QStringLiteral("secure"), yes);
        if (argument.startsWith(tray))
            options.insert(QStringLiteral("tray"), yes);
        if (argument.startsWith(gui))
            options.insert(QStringLiteral("gui"), argument.mid(gui.size()));
    }
    return options;
}

bool StartupOptions::apply(const Table& options, ClientStartup& chooser, const QString& defaultPassword)
{
    const bool inproc = options.contains(QStringLiteral("inproc"));
    const bool host = options.contains(QStringLiteral("host"));
    if (!inproc && !host)
        return false;

    chooser.setSecure(false);
    chooser.setHost(QString());
    chooser.setPassword(QString());
    chooser.setPort(ShippedPort);
    chooser.setMode(0);
    if (inproc && host)
        return false;

    if (inproc) {
        chooser.setMode(0);
        chooser.setHost(QStringLiteral("localhost"));
    } else {
        chooser.setMode(2);
        chooser.setHost(options.value(QStringLiteral("host")));
    }
    // An empty --password= stands for the shipped password, as none at all does: what a back end
    // with either takes is the same (this computer, this user), and a front end with the one
    // logs in where the other is in force.
    const QString password = options.value(QStringLiteral("password"));
    chooser.setPassword(password.isEmpty() ? defaultPassword : password);
    const QString portKey = QStringLiteral("port");
    chooser.setPort(options.contains(portKey) ? options.value(portKey).toInt() : ShippedPort);
    chooser.setSecure(options.contains(QStringLiteral("secure")));
    return true;
}

QPair<QString, quint16> StartupOptions::backEndConnection(const Table& options, bool fromCommandLine,
    const QString& chooserPassword, int chooserPort, const QString& defaultPassword)
{
    if (fromCommandLine) {
        const QString portKey = QStringLiteral("port");
        return { options.value(QStringLiteral("password")),
            options.contains(portKey) ? quint16(options.value(portKey).toInt()) : quint16(0) };
    }
    return { chooserPassword == defaultPassword ? QString() : chooserPassword,
        chooserPort == ShippedPort ? quint16(0) : quint16(chooserPort) };
}
