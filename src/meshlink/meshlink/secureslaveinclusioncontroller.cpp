#include "meshlink/secureslaveinclusioncontroller.h"
#include "meshlink/logging.h"

#include "meshlink/commandClass/security.h"
#include "meshlink/encryptionwrapper.h"
#include "meshlink/stacktimings.h"

#include <QDebug>

namespace Meshlink
{

using CommandClass::Security;

SecureSlaveInclusionController::SecureSlaveInclusionController(QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SecureSlaveInclusionController::onTimeout);
}

void SecureSlaveInclusionController::start(std::function<void(bool)> done)
{
    m_timer.start(StackTimings::current().secureInclusionWindow);
    m_done = std::move(done);
    m_peer = 0;
    m_state = 1;
    m_keyReceived = false;
}

void SecureSlaveInclusionController::send(
    quint8 nodeId, const QByteArray& payload, bool secure, std::function<void(bool)> completion)
{
    CommandPtr command(new Command(true, nodeId, 0, payload, 255, secure, {}));
    connect(&m_timer, &QTimer::timeout, command.data(), &Command::cancel);
    QSharedPointer<Command::Callbacks> holder = command->createCallback();
    const quint64 key = ++m_nextCompletion;
    holder->function = [this, key, completion](bool ok, quint8) {
        m_pending.remove(key);
        completion(ok);
    };
    m_pending.insert(key, holder);
    emit toHardware(command);
}

void SecureSlaveInclusionController::processInclusionAsSlave(CommandPtr command, EncryptionWrapper* wrapper)
{
    if (!command || !wrapper)
        return;
    quint8 scheme = 0;
    const quint8 node = command->nodeId();
    switch (m_state) {
    case 1:
        if (!Security::parseSchemeGet(command->data(), scheme))
            return;
        qCDebug(lcMeshlink).noquote() << QStringLiteral("SecureSlaveInclusionController / got scheme get");
        m_peer = node;
        wrapper->resetNetworkKey();
        sendSchemeReport(node);
        return;
    case 2: {
        // Our report did not reach the including controller, which asks again within the window.
        if (node == m_peer && !command->isSecure() && Security::parseSchemeGet(command->data(), scheme)) {
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("SecureSlaveInclusionController / got scheme get again");
            sendSchemeReport(node);
            return;
        }
        // The key is taken only from the node that started, and only S0-decapsulated.
        QByteArray key;
        if (node != m_peer || !command->isSecure() || !Security::parseNetworkKeySet(command->data(), key))
            return;
        qCDebug(lcMeshlink).noquote() << QStringLiteral("SecureSlaveInclusionController / got key set");
        if (key.size() != 16 || !wrapper->useNetworkKey(key)) {
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("SecureSlaveInclusionController / refused a key that is not 16 bytes.");
            fail();
            return;
        }
        m_keyReceived = true;
        send(node, Security::networkKeyVerify(), true, [this](bool ok) {
            if (ok) {
                qCDebug(lcMeshlink).noquote()
                    << QStringLiteral("SecureSlaveInclusionController / sending key verify success.");
                m_state = 3;
            } else {
                qCDebug(lcMeshlink).noquote()
                    << QStringLiteral("SecureSlaveInclusionController / sending key verify failed.");
                fail();
            }
        });
        return;
    }
    case 3:
        if (node != m_peer || !Security::parseSchemeInherit(command->data(), scheme))
            return;
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("SecureSlaveInclusionController / got scheme inherit");
        send(node, Security::schemeReport(0), true, [this](bool ok) {
            if (ok) {
                qCDebug(lcMeshlink).noquote() << QStringLiteral(
                    "SecureSlaveInclusionController / sending scheme inherit report success.");
                succeed();
            } else {
                qCDebug(lcMeshlink).noquote() << QStringLiteral(
                    "SecureSlaveInclusionController / sending scheme inherit report failed.");
                fail();
            }
        });
        return;
    default:
        return;
    }
}

void SecureSlaveInclusionController::sendSchemeReport(quint8 node)
{
    send(node, Security::schemeReport(0), false, [this](bool ok) {
        if (ok) {
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("SecureSlaveInclusionController / sending schemeReport success.");
            if (m_state == 1)
                m_state = 2;
        } else {
            // Not heard this time: the including controller repeats its scheme get while the
            // window lasts, and the window bounds the wait.
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("SecureSlaveInclusionController / sending schemeReport failed.");
        }
    });
}

void SecureSlaveInclusionController::finish(bool success)
{
    m_timer.stop();
    m_state = 0;
    m_peer = 0;
    m_pending.clear();
    std::function<void(bool)> done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(success);
}

void SecureSlaveInclusionController::succeed()
{
    finish(true);
}

void SecureSlaveInclusionController::fail()
{
    finish(false);
}

void SecureSlaveInclusionController::onTimeout()
{
    fail();
}

} // namespace Meshlink
