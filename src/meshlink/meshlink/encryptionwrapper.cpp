#include "meshlink/encryptionwrapper.h"
#include "meshlink/logging.h"

#include "meshlink/commandClass/security.h"
#include "meshlink/filesecretstore.h"
#include "meshlink/istorage.h"
#include "meshlink/logsafe.h"
#include "meshlink/securerandom.h"

#include <QDebug>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QVariantMap>

namespace Meshlink
{

namespace
{
    const quint8 SecurityClass = 0x98;
    const QString KeyEntry = QStringLiteral("networkKey");
    // The stored form names the secret in the secret store; it can never look like 32 hex digits.
    const QString ProtectedPrefix = QStringLiteral("secret:");
} // namespace

EncryptionWrapper::EncryptionWrapper(IStorage* storage, QObject* parent)
    : QObject(parent)
    , m_storage(storage)
{
    m_reaper.setSingleShot(true);
    m_reaper.setInterval(0);
    connect(&m_reaper, &QTimer::timeout, this, &EncryptionWrapper::reapRequests);
}

EncryptionWrapper::~EncryptionWrapper()
{
    reapRequests();
    const QList<NonceRequest*> requests = m_requests;
    m_requests.clear();
    for (NonceRequest* request : requests) {
        disconnect(request, nullptr, this, nullptr);
        delete request;
    }
}

void EncryptionWrapper::setSecretStore(QSharedPointer<ISecretStore> store)
{
    m_secretStore = store;
}

QSharedPointer<ISecretStore> EncryptionWrapper::secretStore()
{
    if (!m_secretStore)
        m_secretStore.reset(new FileSecretStore(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/secrets")));
    return m_secretStore;
}

void EncryptionWrapper::reapRequests()
{
    const QList<NonceRequest*> retired = m_retired;
    m_retired.clear();
    qDeleteAll(retired);
}

void EncryptionWrapper::fromApp(CommandPtr command)
{
    if (!command)
        return;
    if (!command->isSecure()) {
        emit toHardware(command);
        return;
    }
    const QString name = commandName(command->commandClass(), command->command());
    qCDebug(lcMeshlink).noquote() << QStringLiteral(
        "EncryptionWrapper::fromApp / getting nonce for command: ")
                                  << name;
    NonceRequest* request = requestNonce(command->nodeId(), [this, command, name](bool ok, QByteArray nonce) {
        if (!ok || nonce.size() != 8 || wasUsed(command->nodeId(), nonce)) {
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("EncryptionWrapper::fromApp / unable to get remote nonce.");
            command->notifyTransmitted(false, 0);
            return;
        }
        markUsed(command->nodeId(), nonce);
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("EncryptionWrapper::fromApp / got nonce, sending encrypted.") << name;
        QSharedPointer<SecurityNonce> senderNonce = createNonce();
        QByteArray frame;
        if (command->commandClass() == SecurityClass && command->command() == 0x06) {
            // The new network key always travels under the temporary all-zero key.
            Encryption temporary;
            frame = temporary.encode(
                command->data(), m_localNodeId, command->nodeId(), 0x01, false, nonce, senderNonce);
        } else
            frame = m_encryption.encode(
                command->data(), m_localNodeId, command->nodeId(), 0x01, false, nonce, senderNonce);
        CommandPtr wrapped(new Command(true, command->nodeId(), 0, frame, 255, false, command->callback()));
        emit toHardware(wrapped);
    });
    connect(command.data(), &Command::cancelled, request, &NonceRequest::cancel);
}

void EncryptionWrapper::fromHardware(CommandPtr command)
{
    if (!command)
        return;
    if (command->commandClass() != SecurityClass) {
        emit toApp(command);
        return;
    }
    const QByteArray data = command->data();
    if (data.size() < 2) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("EncryptionWrapper::fromHardware / dropped short packet. ")
            << QString::fromLatin1(data.toHex(' '));
        return;
    }
    switch (quint8(data.at(1))) {
    case 0x40:
        sendNonceReport(command->nodeId());
        return;
    case 0x80:
        handleNonceReport(command);
        return;
    case 0x81:
    case 0xC1: {
        quint8 sequenceInfo = 0;
        bool nonceGet = false;
        QByteArray payload;
        const bool ok = m_encryption.decode(data, command->nodeId(), m_localNodeId, sequenceInfo, nonceGet,
            payload, [this](quint8 id) { return findNonce(id); });
        if (!ok)
            return;
        if (nonceGet)
            sendNonceReport(command->nodeId());
        if (payload.size() < 2)
            return;
        CommandPtr decoded(new Command(command->isRequest(), command->nodeId(), 0, payload, 0, true, {}));
        qCDebug(lcMeshlink).noquote() << QStringLiteral("EncryptionWrapper::fromHardware / decoded packet ")
                                      << commandName(decoded->commandClass(), decoded->command());
        emit toApp(decoded);
        return;
    }
    default:
        emit toApp(command);
        return;
    }
}

void EncryptionWrapper::handleNonceReport(CommandPtr command)
{
    QByteArray nonce;
    if (!CommandClass::Security::parseNonceReport(command->data(), nonce)) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("EncryptionWrapper::handleNonceReport / parse failed on nonce report.");
        return;
    }
    const QList<NonceRequest*> requests = m_requests;
    for (NonceRequest* request : requests) {
        if (request->nodeId() == command->nodeId()) {
            if (wasUsed(command->nodeId(), nonce))
                request->stale();
            else
                request->received(nonce);
            return;
        }
    }
}

bool EncryptionWrapper::wasUsed(quint8 nodeId, const QByteArray& nonce) const
{
    return m_usedNonces.value(nodeId).contains(nonce);
}

void EncryptionWrapper::markUsed(quint8 nodeId, const QByteArray& nonce)
{
    // A node's nonces are random 8-byte values valid for seconds: the last few dozen are plenty
    // to catch one repeated, and the list stays small.
    QList<QByteArray>& used = m_usedNonces[nodeId];
    used.append(nonce);
    while (used.size() > 64)
        used.removeFirst();
}

void EncryptionWrapper::sendNonceReport(uchar destNode)
{
    qCDebug(lcMeshlink).noquote() << QStringLiteral(
        "EncryptionWrapper::sendNonceReport / sending nonce report.");
    QSharedPointer<SecurityNonce> nonce = createNonce();
    CommandPtr report(
        new Command(true, destNode, 0, CommandClass::Security::nonceReport(nonce->value()), 255, false, {}));
    emit toHardware(report);
}

NonceRequest* EncryptionWrapper::requestNonce(uchar destNode, NonceRequest::NonceReportCB cb)
{
    NonceRequest* request = new NonceRequest(destNode, std::move(cb));
    m_requests.append(request);
    connect(request, &NonceRequest::toHardware, this, &EncryptionWrapper::toHardware);
    connect(request, &NonceRequest::done, this, &EncryptionWrapper::nonceRequestDone);
    request->start();
    return request;
}

void EncryptionWrapper::nonceRequestDone(NonceRequest* request)
{
    const int index = m_requests.indexOf(request);
    if (index < 0)
        return;
    m_requests.removeAt(index);
    // Still inside the request's own signal: delete it from the event loop.
    m_retired.append(request);
    m_reaper.start();
}

void EncryptionWrapper::abandonRequests()
{
    const QList<NonceRequest*> requests = m_requests;
    for (NonceRequest* request : requests)
        request->cancel();
}

QSharedPointer<SecurityNonce> EncryptionWrapper::createNonce()
{
    purgeNonces();
    QSharedPointer<SecurityNonce> nonce(new SecurityNonce);
    int regenerations = 0;
    while (findNonce(nonce->id()) && regenerations < 100) {
        nonce->regenerate();
        ++regenerations;
    }
    m_nonces.append(nonce);
    return nonce;
}

void EncryptionWrapper::purgeNonces()
{
    for (int i = m_nonces.size() - 1; i >= 0; --i)
        if (!m_nonces.at(i)->isValid())
            m_nonces.removeAt(i);
}

QSharedPointer<SecurityNonce> EncryptionWrapper::findNonce(quint8 id) const
{
    for (const auto& nonce : m_nonces)
        if (nonce->id() == id)
            return nonce;
    return QSharedPointer<SecurityNonce>();
}

QByteArray EncryptionWrapper::readStoredKey(const QString& text, bool& plain)
{
    static const QRegularExpression hexKey(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    plain = hexKey.match(text).hasMatch();
    if (plain)
        return QByteArray::fromHex(text.toLatin1());
    if (!text.startsWith(ProtectedPrefix))
        return QByteArray();
    return secretStore()->loadSecret(text.mid(ProtectedPrefix.size()));
}

void EncryptionWrapper::storeKey()
{
    if (!m_storage)
        return;
    // Keep the secret's name when the record already has one, so a changed key replaces it.
    QString name;
    const QString current = m_storage->controllerData(SecurityClass).toMap().value(KeyEntry).toString();
    if (current.startsWith(ProtectedPrefix))
        name = current.mid(ProtectedPrefix.size());
    if (name.isEmpty())
        name = QStringLiteral("meshlink-s0-") + QString::fromLatin1(secureRandomBytes(8).toHex());
    if (!secretStore()->storeSecret(name, m_encryption.networkKey())) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("EncryptionWrapper::storeKey / could not store the network key.");
        return;
    }
    QVariantMap record;
    record.insert(KeyEntry, ProtectedPrefix + name);
    m_storage->saveControllerData(SecurityClass, record);
}

void EncryptionWrapper::setLocalNodeId(quint8 nodeId, bool primary)
{
    m_localNodeId = nodeId;
    if (!m_storage)
        return;
    const QVariantMap record = m_storage->controllerData(SecurityClass).toMap();
    if (record.contains(KeyEntry)) {
        bool plain = false;
        const QByteArray key = readStoredKey(record.value(KeyEntry).toString(), plain);
        if (!m_encryption.setNetworkKey(key)) {
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("EncryptionWrapper::setLocalNodeId / stored network key is "
                                  "unusable, keeping the current key.");
            return;
        }
        if (plain) // a key found in clear is stored again, protected
            storeKey();
        return;
    }
    if (primary) {
        qCDebug(lcMeshlink).noquote() << QStringLiteral(
            "EncryptionWrapper::setLocalNodeId / could not find network key, generating new. (primary)");
        if (!m_encryption.generateNetworkKey())
            qCDebug(lcMeshlink).noquote()
                << QStringLiteral("EncryptionWrapper::setLocalNodeId / random generator failed.");
    } else {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("EncryptionWrapper::setLocalNodeId / could not find network "
                              "key, setting key to zero. (secondary/slave)");
        m_encryption.resetNetworkKey();
    }
    storeKey();
}

bool EncryptionWrapper::setNetworkKey(const QByteArray& key)
{
    if (!m_encryption.setNetworkKey(key)) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("EncryptionWrapper::setNetworkKey / refused a key that is not 16 bytes.");
        return false;
    }
    storeKey();
    return true;
}

bool EncryptionWrapper::useNetworkKey(const QByteArray& key)
{
    if (!m_encryption.setNetworkKey(key)) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("EncryptionWrapper::useNetworkKey / refused a key that is not 16 bytes.");
        return false;
    }
    return true;
}

void EncryptionWrapper::resetNetworkKey()
{
    m_encryption.resetNetworkKey();
}

} // namespace Meshlink
