#include "meshlink/secureinclusioncontroller.h"
#include "meshlink/logging.h"

#include "meshlink/commandClass/security.h"
#include "meshlink/encryptionwrapper.h"
#include "meshlink/stacktimings.h"

#include <QDebug>

namespace Meshlink
{

using CommandClass::Security;

SecureInclusionController::SecureInclusionController()
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SecureInclusionController::onTimeout);
}

void SecureInclusionController::send(
    const QByteArray& payload, bool secure, std::function<void(bool)> completion)
{
    CommandPtr command(new Command(true, m_nodeId, 0, payload, 255, secure, {}));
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

void SecureInclusionController::includeNode(uchar nodeId, bool controller)
{
    if (m_state != 0) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("SecureInclusionController::includeNode / already including...");
        return;
    }
    qCDebug(lcMeshlink).noquote() << QStringLiteral("SecureInclusionController / sending Scheme Get");
    m_nodeId = nodeId;
    m_controller = controller;
    m_timer.start(StackTimings::current().secureInclusionWindow);
    send(Security::schemeGet(0), false, [this](bool ok) {
        if (ok) {
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("SecureInclusionController / sending Scheme Get success.");
            m_state = 1;
        } else {
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("SecureInclusionController / sending Scheme Get failed.");
            finishedInclude(false);
        }
    });
}

void SecureInclusionController::processInclusionAsPrimary(CommandPtr command, EncryptionWrapper* wrapper)
{
    if (!command || !wrapper)
        return;
    if (command->nodeId() != m_nodeId) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("SecureInclusionController::processInclusionAsPrimary / not our node.");
        return;
    }
    quint8 scheme = 0;
    switch (m_state) {
    case 1:
        if (!Security::parseSchemeReport(command->data(), scheme))
            return;
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("SecureInclusionController / received scheme report ") << scheme;
        send(Security::networkKeySet(wrapper->networkKey()), true, [this](bool ok) {
            if (ok) {
                qCDebug(lcMeshlink).noquote()
                    << QStringLiteral("SecureInclusionController / sending key set success.");
                m_state = 2;
            } else {
                qCDebug(lcMeshlink).noquote()
                    << QStringLiteral("SecureInclusionController / sending key set failed.");
                finishedInclude(false);
            }
        });
        return;
    case 2:
        // Only an encrypted verify proves that the node holds the key.
        if (!command->isSecure() || !Security::parseNetworkKeyVerify(command->data()))
            return;
        qCDebug(lcMeshlink).noquote() << QStringLiteral("SecureInclusionController / received key verify");
        if (!m_controller) {
            finishedInclude(true);
            return;
        }
        send(Security::schemeInherit(0), true, [this](bool ok) {
            if (ok) {
                qCDebug(lcMeshlink).noquote()
                    << QStringLiteral("SecureInclusionController / sending inherit success.");
                m_state = 3;
            } else {
                qCDebug(lcMeshlink).noquote()
                    << QStringLiteral("SecureInclusionController / sending inherit failed.");
                finishedInclude(false);
            }
        });
        return;
    case 3:
        if (!command->isSecure() || !Security::parseSchemeReport(command->data(), scheme))
            return;
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("SecureInclusionController / received inherit report.");
        finishedInclude(true);
        return;
    default:
        return;
    }
}

void SecureInclusionController::finishedInclude(bool success)
{
    m_pending.clear();
    m_timer.stop();
    qCDebug(lcMeshlink).noquote() << QStringLiteral("SecureInclusionController / finished include ")
                                  << success << m_nodeId << m_controller;
    const quint8 node = m_nodeId;
    m_nodeId = 0;
    m_controller = false;
    m_state = 0;
    emit nodeIncluded(success, node);
}

void SecureInclusionController::onTimeout()
{
    finishedInclude(false);
}

} // namespace Meshlink
