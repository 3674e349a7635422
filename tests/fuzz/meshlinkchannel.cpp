// Feeds arbitrary plug-in channel messages to both halves: byte 0 picks the outer message id
// (bounce, port list, controller envelope or another id), the rest is the payload. The front
// end's factory holds a mirror of component 1 so that envelopes reach its state readers; the
// back end's factory publishes a component without a port. The same bytes are also applied as a
// handler record to real Switch All and Association handlers, the back end's record reader.
#include "controllerfactory.h"
#include "controllerfactorybackend.h"
#include "meshlinkcomponent.h"
#include "proxycommandclasshandler.h"

#include "meshlink/handler/associationhandler.h"
#include "meshlink/handler/switchallhandler.h"
#include "meshlink/node.h"
#include "shared/streamhelpers.h"

#include <QCoreApplication>
#include <QVariantMap>
#include <cstddef>
#include <cstdint>

namespace
{
void quiet(QtMsgType, const QMessageLogContext&, const QString&) { }

QByteArray withComponent(const QByteArray& bytes)
{
    // Most envelopes name component 1, so that they reach the mirror and the publisher.
    QByteArray envelope = bytes;
    if (envelope.size() >= 8)
        envelope.replace(0, 8, QByteArray::fromHex("0100000000000000"));
    return envelope;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = { name, nullptr };
    static QCoreApplication* app = (qInstallMessageHandler(quiet), new QCoreApplication(argc, argv));
    Q_UNUSED(app);
    if (size < 1)
        return 0;
    static const quint64 ids[] = { 4097, 4098, 4099, 4099, 4099, 4100 };
    const quint64 msgId = ids[data[0] % 6];
    const QByteArray payload(reinterpret_cast<const char*>(data + 1), int(size - 1));
    const QByteArray message = msgId == 4099 && (data[0] & 0x80) == 0 ? withComponent(payload) : payload;

    ControllerFactory front(702);
    ProxyControllerPtr mirror = front.controller(1);
    front.inbound(msgId, message);
    // A node update or handler record for a node the mirror now holds, and a commit back.
    for (const ProxyNodePtr& node : mirror->allNodesProxy()->nodes()) {
        for (const ProxyCommandClassHandlerPtr& handler : node->handlers())
            handler->commit();
    }

    // The back end's objects are costly to build; one set serves every input.
    static ControllerFactoryBackend* back = new ControllerFactoryBackend(702);
    static MeshlinkComponent* component = [] {
        Nortavex::Component description;
        description.setId(1);
        return new MeshlinkComponent(nullptr, back, description);
    }();
    Q_UNUSED(component);
    // A port-list request reads nothing and walks the system's ports: not worth fuzzing.
    if (msgId != 4098)
        back->inbound(msgId, message);

    static QSharedPointer<Meshlink::Node> node = [] {
        const QVariantMap record { { QStringLiteral("commandClasses"),
            QVariantList { QVariantMap { { QStringLiteral("id"), 0x27 }, { QStringLiteral("version"), 1 } },
                QVariantMap { { QStringLiteral("id"), 0x85 }, { QStringLiteral("version"), 1 } } } } };
        QSharedPointer<Meshlink::Node> n(new Meshlink::Node(nullptr, 2, 0, record, nullptr));
        n->setThisPtr(n);
        return n;
    }();
    static Meshlink::SwitchAllHandler* switchAll = new Meshlink::SwitchAllHandler(node);
    static Meshlink::AssociationHandler* association = new Meshlink::AssociationHandler(node, nullptr);
    for (Meshlink::ICommandClassHandler* handler : { static_cast<Meshlink::ICommandClassHandler*>(switchAll),
             static_cast<Meshlink::ICommandClassHandler*>(association) }) {
        QByteArray bytes = payload;
        auto stream = Nortavex::makeStream(bytes, QIODevice::ReadOnly);
        ProxyCommandClassHandler::applyToHandler(handler, *stream);
    }
    QCoreApplication::processEvents();
    return 0;
}
