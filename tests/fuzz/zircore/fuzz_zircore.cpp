// Outside bytes of the transceiver library: input reports through every parser, proxy
// messages through both managers, pulse text, and learned pulses through the analysis.
#include "buttonparser.h"
#include "ccflearner.h"
#include "hardwarerevisionparser.h"
#include "irlearnparser.h"
#include "irreceiver.h"
#include "irsendparser.h"
#include "proxyzirmanager.h"
#include "zirhidbackend.h"
#include "zirmanager.h"
#include "zirpulsetext.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

// No devices at all: a refresh request must not reach the machine's real HID devices.
class NoDevices : public ZIRHidBackend
{
public:
    QList<ZIRHidDeviceInfo> enumerate() override { return {}; }
    ZIRHidDevicePtr open(const QString&) override { return nullptr; }
};

void feedReports(const uint8_t* data, size_t size)
{
    IRReceiver receiver(nullptr);
    IRLearnParser learner(nullptr);
    ButtonParser buttons(nullptr);
    IRSendParser sends(nullptr);
    HardwareRevisionParser revisions(nullptr);
    ZIRParser* parsers[] = { &receiver, &learner, &buttons, &sends, &revisions };
    ZIRParser* current = nullptr;
    // Each report: one length byte (at most 65), then that many bytes, copied to a buffer
    // of exactly that size so any read past the report is caught.
    size_t offset = 0;
    while (offset < size) {
        const size_t wanted = data[offset] % 66;
        ++offset;
        const size_t length = std::min(wanted, size - offset);
        std::vector<unsigned char> report(data + offset, data + offset + length);
        offset += length;
        if (report.empty())
            continue;
        if (!current) {
            for (ZIRParser* parser : parsers) {
                if (parser->packetType() == report[0]) {
                    current = parser;
                    break;
                }
            }
            if (!current)
                continue;
        }
        if (current->add(report.data(), unsigned(report.size()))) {
            current->reset();
            current = nullptr;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_zircore";
    static char* argv[] = { name, nullptr };
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    Q_UNUSED(app)
    // Diagnostics of rejected input would only slow the rounds down.
    static QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    Q_UNUSED(previous)

    feedReports(data, size);

    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QString text = QString::fromUtf8(bytes);
    ZIRPulseText::read(text);

    // Both managers live across inputs, as they do across messages.
    static ZIRManager* hardware
        = new ZIRManager(true, true, nullptr, QSharedPointer<ZIRHidBackend>(new NoDevices));
    static ProxyZIRManager* proxy = new ProxyZIRManager(true, true);
    hardware->inbound(bytes);
    proxy->inbound(bytes);

    QVector<quint16> pulses;
    for (size_t i = 1; i + 1 < size; i += 2)
        pulses.append(quint16(data[i] << 8 | data[i + 1]));
    CCFLearner learner;
    learner.setOverrideFrequency(size > 0 && (data[0] & 1) ? 38000 : 0);
    learner.receive(QString(), pulses.mid(0, pulses.size() / 2), size > 0 ? data[0] : 0);
    learner.receive(QString(), pulses.mid(pulses.size() / 2), size > 1 ? data[1] : 0);
    return 0;
}
