// A simulated Z-Wave stick for trying the program by hand: the chip simulator on a pseudo-terminal
// behind a fixed path, with a door lock (node 5, maker 0x0129) in its network. It reads one
// command a line on standard input and says what it did on standard output:
//   pull      the stick goes: its pseudo-terminal closes and the path disappears
//   back      a new stick of the same network appears under the path
//   unlock    the lock reports a keypad unlock by user 3
//   include   while the chip is in add mode, a new switch (node 6) asks to be included
//   quit
// Usage: meshlinksimstick <path>

#include "chipsimulator.h"
#include "simnode.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <memory>
#include <unistd.h>

namespace
{

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

SimNode* lockNode()
{
    auto* node = new SimNode(5, { 0x25, 0x62, 0x70, 0x71, 0x72, 0x86 });
    const QList<QPair<const char*, const char*>> script {
        { "7204", "7205012900030004" },
        { "8611", "86120304050102" },
        { "2502", "250300" },
        { "6202", "6203ff00000000" },
    };
    for (const auto& line : script)
        node->answer(hex(line.first), { hex(line.second) });
    return node;
}

class Stick
{
public:
    explicit Stick(const QString& path)
        : m_path(path)
    {
    }

    void plugIn()
    {
        m_sim.reset(new ChipSimulator);
        m_sim->addNode(lockNode());
        QFile::remove(m_path);
        if (!QFile::link(m_sim->portName(), m_path)) {
            say(QStringLiteral("cannot make %1").arg(m_path));
            return;
        }
        QObject::connect(m_sim.get(), &ChipSimulator::requestReceived, [this](const QByteArray& payload) {
            if (payload.size() >= 3 && quint8(payload.at(1)) == 0x4A)
                say(QStringLiteral("add node request, mode %1")
                        .arg(quint8(payload.at(2)), 2, 16, QLatin1Char('0')));
        });
        say(QStringLiteral("plugged in: %1 -> %2").arg(m_path, m_sim->portName()));
    }

    void pull()
    {
        m_sim.reset();
        QFile::remove(m_path);
        say(QStringLiteral("pulled"));
    }

    void command(const QString& line)
    {
        if (line == QLatin1String("pull"))
            pull();
        else if (line == QLatin1String("back"))
            plugIn();
        else if (line == QLatin1String("unlock") && m_sim && m_sim->node(5)) {
            m_sim->node(5)->sendPlain(hex("71051303"));
            say(QStringLiteral("keypad unlock sent"));
        } else if (line == QLatin1String("include") && m_sim) {
            if (!m_sim->inAddMode()) {
                say(QStringLiteral("the chip is not in add mode"));
                return;
            }
            m_sim->includeNode(new SimNode(6, { 0x20, 0x25, 0x86 }));
            say(QStringLiteral("node 6 included"));
        } else if (line == QLatin1String("quit")) {
            pull();
            QCoreApplication::quit();
        } else if (!line.isEmpty())
            say(QStringLiteral("unknown or impossible now: %1").arg(line));
    }

private:
    static void say(const QString& text) { QTextStream(stdout) << text << Qt::endl; }

    QString m_path;
    std::unique_ptr<ChipSimulator> m_sim;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: meshlinksimstick <path>" << Qt::endl;
        return 2;
    }
    Stick stick(QString::fromLocal8Bit(argv[1]));
    stick.plugIn();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&]() {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            stick.command(QStringLiteral("quit"));
            return;
        }
        pending.append(buffer, int(n));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            stick.command(line);
        }
    });
    return app.exec();
}
