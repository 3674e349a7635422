// A test-only program for trying the real program by hand: the modem model on a pseudo-terminal
// whose slave is linked at a fixed path, as a USB adapter's name stays while the stick is pulled
// out or swapped. Lines on standard input drive it:
//   unplug          the line goes away (the link is removed, the terminal closed)
//   plug            the same modem back under the same name, on a new terminal
//   swap HEX        another modem (its own address, an empty table) under the same name; the
//                   first address brings the first modem back, with its table
//   press HEX       a device's group 1 "on" button
//   quit
// Options: --link=PATH (required), --address=HEX (default 445566), --device=HEX (repeatable, a
// dimmer linked in group 1), --unplugged (start with nothing at PATH).

#include "modememulator.h"
#include "ptypeer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace
{
struct Modem {
    std::unique_ptr<ModemEmulator> model;
    std::unique_ptr<PtyPeer> line;
};

void say(const QString& text)
{
    QTextStream(stdout) << text << Qt::endl;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({ QStringLiteral("link"), QStringLiteral("Path of the port."), QStringLiteral("path") });
    parser.addOption({ QStringLiteral("address"), QStringLiteral("Modem address."), QStringLiteral("hex"),
        QStringLiteral("445566") });
    parser.addOption({ QStringLiteral("device"), QStringLiteral("A linked dimmer."), QStringLiteral("hex") });
    parser.addOption({ QStringLiteral("unplugged"), QStringLiteral("Start with nothing at the path.") });
    parser.process(app);
    const QString link = parser.value(QStringLiteral("link"));
    if (link.isEmpty()) {
        say(QStringLiteral("modemonpty / --link=PATH is required"));
        return 2;
    }
    const QStringList devices = parser.values(QStringLiteral("device"));

    Modem modem;
    auto build = [&modem, &devices](const QByteArray& address, bool withTable) {
        modem.model.reset(new ModemEmulator);
        modem.model->modemAddress = address;
        modem.model->replyDelayMs = 20;
        for (const QString& device : devices) {
            const QByteArray id = QByteArray::fromHex(device.toLatin1());
            modem.model->addDevice(id).cat = 0x01;
            if (withTable)
                modem.model->linkTable << ModemEmulator::record(0xE2, 0x01, id);
        }
    };
    auto unplug = [&modem, &link]() {
        QFile::remove(link);
        modem.line.reset();
    };
    auto plug = [&modem, &link]() {
        modem.line.reset(new PtyPeer);
        if (!modem.line->isOpen())
            return false;
        modem.model->attach(modem.line.get());
        QFile::remove(link);
        return QFile::link(modem.line->slaveName(), link);
    };

    const QByteArray first = QByteArray::fromHex(parser.value(QStringLiteral("address")).toLatin1());
    build(first, true);
    if (!parser.isSet(QStringLiteral("unplugged")) && !plug()) {
        say(QStringLiteral("modemonpty / cannot link ") + link);
        return 1;
    }
    say(QStringLiteral("modemonpty / ready at ") + link);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&]() {
        char chunk[256];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(chunk, int(got));
        int end = -1;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromLatin1(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            const QString word = line.section(QLatin1Char(' '), 0, 0);
            const QByteArray argument = QByteArray::fromHex(line.section(QLatin1Char(' '), 1).toLatin1());
            if (word == QLatin1String("unplug")) {
                unplug();
                say(QStringLiteral("modemonpty / unplugged"));
            } else if (word == QLatin1String("plug")) {
                say(plug() ? QStringLiteral("modemonpty / plugged")
                           : QStringLiteral("modemonpty / plug failed"));
            } else if (word == QLatin1String("swap") && argument.size() == 3) {
                unplug();
                build(argument, argument == first);
                say(plug() ? QStringLiteral("modemonpty / another modem ")
                            + QString::fromLatin1(argument.toHex())
                           : QStringLiteral("modemonpty / plug failed"));
            } else if (word == QLatin1String("press") && argument.size() == 3) {
                say(modem.model->pressButton(argument, 1, 0x11)
                        ? QStringLiteral("modemonpty / pressed")
                        : QStringLiteral("modemonpty / no such device"));
            } else if (word == QLatin1String("quit")) {
                unplug();
                app.quit();
            } else if (!line.isEmpty()) {
                say(QStringLiteral("modemonpty / unknown: ") + line);
            }
        }
    });
    const int status = app.exec();
    unplug();
    return status;
}
