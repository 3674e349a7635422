// Feeds arbitrary bytes, cut into arbitrary chunks, to the Serial API frame layer, and the frames
// it reports to the unsolicited-frame listeners; S0 frames go to the decoder.
#include "meshlink/encryption.h"
#include "meshlink/listeners/applicationcommandlistener.h"
#include "meshlink/listeners/applicationcontrollerupdatehandler.h"
#include "meshlink/listeners/replicationsenddatahandler.h"
#include "meshlink/serialapi/framing.h"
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
    // The first byte chooses the chunk size, the rest is the stream.
    const int chunk = 1 + data[0] % 64;
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), int(size - 1));
    for (int i = 0; i < stream.size(); i += chunk)
        framing.onReceived(stream.mid(i, chunk));
    return 0;
}
