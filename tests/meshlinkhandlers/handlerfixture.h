#pragma once

#include "chipsimulator.h"
#include "memorystorage.h"
#include "simnode.h"

#include "meshlink/controller.h"
#include "meshlink/filesecretstore.h"
#include "meshlink/handler/icommandclasshandler.h"
#include "meshlink/node.h"
#include "meshlink/stacktimings.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The same command `times` times, as the played node should have received it.
inline QList<QByteArray> repeated(int times, const char* hex)
{
    QList<QByteArray> out;
    for (int i = 0; i < times; ++i)
        out << QByteArray::fromHex(hex);
    return out;
}

// A controller on the chip simulator with one played node, and the wiring the node gives its
// handlers: their transactions go to the controller's queue and every command from the node
// reaches them. The node's answers are scripted per test through SimNode::handler.
class HandlerFixture
{
public:
    explicit HandlerFixture(
        quint8 nodeId, QList<quint16> classes, quint8 capability = 0xD3, quint8 security = 0x16)
    {
        Meshlink::StackTimings& t = Meshlink::StackTimings::current();
        t = Meshlink::StackTimings();
        t.connectDelay = 20;
        t.miscTimeout = 200;
        t.miscRetryDelay = 20;
        t.sendDataTimeout = 400;
        t.nodeInfoTimeout = 300;
        t.nodeInfoRetryDelay = 20;
        t.queueGap = 5;
        sim = new ChipSimulator;
        simNode = new SimNode(nodeId, classes);
        simNode->capability = capability;
        simNode->security = security;
        sim->addNode(simNode);
        storage = new MemoryStorage;
        controller = new Meshlink::Controller(storage);
        controller->encryption().setSecretStore(
            QSharedPointer<Meshlink::FileSecretStore>::create(secrets.path()));
        m_nodeId = nodeId;
        m_classes = classes;
    }

    ~HandlerFixture()
    {
        delete controller;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete storage;
        delete sim;
        Meshlink::StackTimings::current() = Meshlink::StackTimings();
    }

    // Opens the port and waits until the node is there with its classes and interviewed.
    bool open()
    {
        // The node runs its interview and starts handlers of its own. Unless the test chose its
        // own command time-out (it then drives the node's handlers), their first requests run
        // out quickly here, so that the test starts on a quiet network.
        Meshlink::StackTimings& t = Meshlink::StackTimings::current();
        const int commandTimeout = t.commandTimeout;
        const bool quietStart = commandTimeout == Meshlink::StackTimings().commandTimeout;
        if (quietStart)
            t.commandTimeout = 30;
        auto restore = qScopeGuard([&t, commandTimeout]() { t.commandTimeout = commandTimeout; });
        QSignalSpy initialized(controller, &Meshlink::Controller::initialized);
        controller->openSerialPort(sim->portName());
        if (!initialized.wait(5000))
            return false;
        QSignalSpy changed(controller, &Meshlink::Controller::nodesChanged);
        for (int i = 0; i < 50 && !nodeReady(); ++i)
            changed.wait(100);
        if (!nodeReady())
            return false;
        if (quietStart && !QTest::qWaitFor([this]() { return networkQuiet(); }, 3000))
            return false;
        m_base = simNode->received().size();
        return true;
    }

    Meshlink::NodePtr node() const { return controller->node(m_nodeId, 0); }

    // What the node does for the handler: relay its transactions and hand it the commands.
    void wire(Meshlink::ICommandClassHandler* handler)
    {
        QObject::connect(handler, &Meshlink::ICommandClassHandler::queue, &controller->commandQueue(),
            &Meshlink::CommandTransactionQueue::queue);
        const quint8 id = m_nodeId;
        const quint16 cls = handler->commandClassId();
        QObject::connect(
            controller, &Meshlink::Controller::toApp, handler, [handler, id, cls](Meshlink::CommandPtr c) {
                if (c && c->nodeId() == id && c->commandClass() == cls)
                    handler->onCommand(c);
            });
    }

    // Commands of the handler's class that reached the played node, in order.
    QList<QByteArray> received(quint8 cls) const
    {
        QList<QByteArray> out;
        const auto all = simNode->received();
        for (int i = m_base; i < all.size(); ++i) {
            const auto& r = all.at(i);
            if (!r.first.isEmpty() && quint8(r.first.at(0)) == cls)
                out << r.first;
        }
        return out;
    }

    ChipSimulator* sim = nullptr;
    SimNode* simNode = nullptr;
    MemoryStorage* storage = nullptr;
    Meshlink::Controller* controller = nullptr;
    QTemporaryDir secrets;

private:
    bool networkQuiet() const
    {
        const Meshlink::NodePtr n = node();
        return n && n->isInitialized() && !controller->commandQueue().current()
            && controller->commandQueue().pending() == 0;
    }

    bool nodeReady() const
    {
        const Meshlink::NodePtr n = node();
        if (!n)
            return false;
        for (quint16 c : m_classes)
            if (!n->commandClasses().contains(c))
                return false;
        return true;
    }
    int m_base = 0;
    quint8 m_nodeId;
    QList<quint16> m_classes;
};
