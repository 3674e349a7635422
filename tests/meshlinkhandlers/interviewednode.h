#pragma once

#include "handlerfixture.h"

#include <QMetaMethod>
#include <memory>

// Commands given in hexadecimal, in order.
inline QList<QByteArray> frames(std::initializer_list<const char*> hex)
{
    QList<QByteArray> out;
    for (const char* h : hex)
        out << QByteArray::fromHex(h);
    return out;
}

// A node interviewed before: its record (device bytes, class versions, handler settings, every
// interview step done) is in the store when the controller starts, so the node creates and
// starts its handlers at once, as it does on a restart. The played node answers through
// `script` (return true when the command was taken); every signal of each handler the node
// adds is recorded from the moment it is added.
class InterviewedNode
{
public:
    InterviewedNode(quint8 nodeId, const QMap<quint16, int>& versions,
        const QMap<quint16, QVariant>& settings = QMap<quint16, QVariant>(), quint8 capability = 0xD3,
        quint8 security = 0x16)
        : fixture(nodeId, versions.keys(), capability, security)
    {
        // Unanswered reads give up quickly; a test may shorten this further.
        Meshlink::StackTimings::current().commandTimeout = 300;
        const SimNode* sim = fixture.simNode;
        QVariantList classes;
        for (auto it = versions.constBegin(); it != versions.constEnd(); ++it) {
            QVariantMap c { { QStringLiteral("id"), it.key() }, { QStringLiteral("version"), it.value() },
                { QStringLiteral("secure"), false } };
            if (settings.contains(it.key()))
                c.insert(QStringLiteral("specificHandler"), settings.value(it.key()));
            classes << c;
        }
        const QVariantMap record { { QStringLiteral("basic"), sim->basic },
            { QStringLiteral("generic"), sim->generic }, { QStringLiteral("specific"), sim->specific },
            { QStringLiteral("security"), sim->security }, { QStringLiteral("cap"), sim->capability },
            { QStringLiteral("reserved"), sim->reserved }, { QStringLiteral("commandClasses"), classes },
            { QStringLiteral("manufacturerId"), 0 }, { QStringLiteral("productType"), 0 },
            { QStringLiteral("productId"), 0 }, { QStringLiteral("meshlinkLibraryType"), 3 },
            { QStringLiteral("meshlinkProtocolVersion"), 4 },
            { QStringLiteral("meshlinkProtocolSubVersion"), 5 }, { QStringLiteral("applicationVersion"), 1 },
            { QStringLiteral("applicationSubVersion"), 0 }, { QStringLiteral("endPoints"), QVariantList() } };
        fixture.storage->records.insert(MemoryStorage::nodeName(nodeId, 0), record);
        fixture.simNode->handler
            = [this](const QByteArray& command, bool) { return script ? script(command) : false; };
        QObject::connect(
            fixture.controller, &Meshlink::Controller::nodesChanged, fixture.controller, [this]() {
                const Meshlink::NodePtr n = fixture.node();
                if (!n || m_hooked)
                    return;
                m_hooked = true;
                QObject::connect(n.data(), &Meshlink::Node::handlerAdded, n.data(),
                    [this](Meshlink::ICommandClassHandlerPtr h) { watch(h.data()); });
            });
    }

    // Opens the port and waits until the node has started the handler of `commandClass`.
    bool open(quint16 commandClass)
    {
        if (!fixture.open())
            return false;
        const Meshlink::NodePtr n = fixture.node();
        return n && QTest::qWaitFor([&]() { return !n->handler(commandClass).isNull(); }, 3000);
    }

    template <class T> QSharedPointer<T> handler() const
    {
        const Meshlink::NodePtr n = fixture.node();
        return n ? n->template handler<T>() : QSharedPointer<T>();
    }

    // The recorded emissions of one handler signal, by name.
    QSignalSpy* spy(const QByteArray& signalName) const
    {
        for (const auto& s : m_spies)
            if (s.first == signalName)
                return s.second.get();
        return nullptr;
    }

    // Every command of one class that reached the played node, from the start.
    QList<QByteArray> received(quint8 cls) const
    {
        QList<QByteArray> out;
        for (const auto& r : fixture.simNode->received())
            if (!r.first.isEmpty() && quint8(r.first.at(0)) == cls)
                out << r.first;
        return out;
    }

    void send(const char* hex) { fixture.simNode->sendPlain(QByteArray::fromHex(hex)); }

    std::function<bool(const QByteArray& command)> script;
    HandlerFixture fixture;

private:
    void watch(QObject* handler)
    {
        const QMetaObject* meta = handler->metaObject();
        for (int i = Meshlink::ICommandClassHandler::staticMetaObject.methodCount(); i < meta->methodCount();
             ++i) {
            const QMetaMethod m = meta->method(i);
            if (m.methodType() != QMetaMethod::Signal)
                continue;
            const QByteArray signature = QByteArray("2") + m.methodSignature();
            m_spies.append({ m.name(), std::make_shared<QSignalSpy>(handler, signature.constData()) });
        }
    }

    bool m_hooked = false;
    QList<QPair<QByteArray, std::shared_ptr<QSignalSpy>>> m_spies;
};
