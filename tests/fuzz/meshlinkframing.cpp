// Feeds arbitrary bytes, cut into arbitrary chunks, to the Serial API frame layer, and the frames
// it reports to the unsolicited-frame listeners; S0 frames go to the decoder.
#include "meshlink/encryption.h"
#include "meshlink/listeners/applicationcommandlistener.h"
#include "meshlink/listeners/applicationcontrollerupdatehandler.h"
#include "meshlink/listeners/replicationsenddatahandler.h"
#include "meshlink/serialapi/framing.h"
#include "meshlink/stacktimings.h"
#include "meshlink/transports/itransport.h"

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

namespace
{

class NullTransport : public Meshlink::ITransport
{
public:
    bool isConnected() override { return true; }
    bool open() override { return true; }
    bool close() override { return true; }
    bool send(const QByteArray&) override { return true; }
};

void silence(QtMsgType, const QMessageLogContext&, const QString&) { }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (qInstallMessageHandler(silence), true);
    Q_UNUSED(quiet);
    // The receive time-out of unfinished frames is a timer, which wants an application object.
    static int argc = 1;
    static char name[] = "fuzz_meshlink_framing";
    static char* argv[] = { name, nullptr };
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    Q_UNUSED(app);
    // A pause below is as long as the time-out: the unfinished frame is always old enough.
    Meshlink::StackTimings::current().frameReceiveTimeout = 0;
    if (size == 0)
        return 0;
    NullTransport transport;
    Meshlink::Framing framing;
    framing.setTransport(&transport);
    Meshlink::ApplicationCommandListener commands;
    Meshlink::ApplicationControllerUpdateHandler updates;
    Meshlink::ReplicationSendDataHandler replication;
    Meshlink::Encryption encryption;
    QObject::connect(&framing, &Meshlink::Framing::receive,
        [&](Meshlink::Framing::FrameTypes type, const QByteArray& payload) {
            commands.receive(type, payload);
            updates.receive(type, payload);
            replication.receive(type, payload);
            quint8 sequence = 0;
            bool nonceGet = false;
            QByteArray plain;
            auto nonce = QSharedPointer<Meshlink::SecurityNonce>::create();
            encryption.decode(payload, 2, 1, sequence, nonceGet, plain, [&](quint8) { return nonce; });
        });
    // The first byte chooses the chunk size (bits 0-5), pauses past the receive time-out after
    // every other chunk (bit 6), and whether the rest is raw bytes or (bit 7) a list of pieces
    // that real lines carry: good and damaged frames, short lengths, cut frames, noise.
    const int chunk = 1 + (data[0] & 0x3F);
    const bool pauses = data[0] & 0x40;
    QByteArray stream;
    if (data[0] & 0x80) {
        static const QByteArray pieces[] = {
            QByteArray::fromHex("01030015e9"), // good
            QByteArray::fromHex("0103001500"), // bad checksum
            QByteArray::fromHex("0104011301e8"), // good
            QByteArray::fromHex("0100"),
            QByteArray::fromHex("0101"),
            QByteArray::fromHex("0102fd"),
            QByteArray::fromHex("010900040003"), // cut short
            QByteArray::fromHex("06"),
            QByteArray::fromHex("15"),
            QByteArray::fromHex("18"),
            QByteArray::fromHex("55aa"),
            QByteArray::fromHex("01"),
        };
        const int count = int(sizeof pieces / sizeof pieces[0]);
        for (size_t i = 1; i < size; ++i)
            stream.append(data[i] < 0x80 ? pieces[data[i] % count] : QByteArray(1, char(data[i])));
    } else {
        stream = QByteArray(reinterpret_cast<const char*>(data + 1), int(size - 1));
    }
    for (int i = 0, n = 0; i < stream.size(); i += chunk, ++n) {
        framing.onReceived(stream.mid(i, chunk));
        if (pauses && n % 2 == 1)
            QMetaObject::invokeMethod(&framing, "onReceiveTimeout", Qt::DirectConnection);
    }
    return 0;
}
