#pragma once

#include "meshlink/encryption.h"
#include "meshlink/isecretstore.h"
#include "meshlink/noncerequest.h"
#include "meshlink/transaction/command.h"

#include <QHash>
#include <QList>
#include <QTimer>

namespace Meshlink
{

class IStorage;

// The S0 stage of the command pipeline: nonces both ways, encapsulation and decapsulation,
// and the network key (loaded, made and stored protected).
class EncryptionWrapper : public QObject
{
    Q_OBJECT
public:
    explicit EncryptionWrapper(IStorage* storage, QObject* parent = nullptr);
    ~EncryptionWrapper() override;

    void setLocalNodeId(quint8 nodeId, bool primary);
    // The node id S0 frames are authenticated with; the key stays as it is.
    void setLocalNodeIdKeepingKey(quint8 nodeId) { m_localNodeId = nodeId; }
    quint8 localNodeId() const { return m_localNodeId; }
    // Refuses (false, old key kept) a key that is not 16 bytes.
    bool setNetworkKey(const QByteArray& key);
    // The same, without storing it: a key handed over in learn mode belongs to the network the
    // chip has just joined, whose record is known only once the chip has told its home id.
    bool useNetworkKey(const QByteArray& key);
    void resetNetworkKey();
    QByteArray networkKey() const { return m_encryption.networkKey(); }

    // Where the protected key lives; by default a file store in the data directory.
    void setSecretStore(QSharedPointer<ISecretStore> store);
    QSharedPointer<ISecretStore> secretStore();

    QSharedPointer<SecurityNonce> createNonce();
    QSharedPointer<SecurityNonce> findNonce(quint8 id) const;
    void purgeNonces();
    int issuedNonces() const { return m_nonces.size(); }
    int pendingRequests() const { return m_requests.size(); }

public slots:
    void fromApp(Meshlink::CommandPtr command);
    void fromHardware(Meshlink::CommandPtr command);
    void sendNonceReport(uchar destNode);
    Meshlink::NonceRequest* requestNonce(uchar destNode, Meshlink::NonceRequest::NonceReportCB cb);
    void nonceRequestDone(Meshlink::NonceRequest* request);
    // Every outstanding nonce request fails now (its command with it): the chip is gone.
    void abandonRequests();

signals:
    void toHardware(Meshlink::CommandPtr command);
    void toApp(Meshlink::CommandPtr command);

private:
    void handleNonceReport(CommandPtr command);
    void storeKey();
    QByteArray readStoredKey(const QString& text, bool& plain);
    void reapRequests();
    // A receiver nonce authenticates one frame only: the ones used, per node, most recent last.
    bool wasUsed(quint8 nodeId, const QByteArray& nonce) const;
    void markUsed(quint8 nodeId, const QByteArray& nonce);

    QList<QSharedPointer<SecurityNonce>> m_nonces;
    Encryption m_encryption;
    QList<NonceRequest*> m_requests;
    QList<NonceRequest*> m_retired;
    QHash<quint8, QList<QByteArray>> m_usedNonces;
    QTimer m_reaper;
    IStorage* m_storage;
    quint8 m_localNodeId = 0;
    QSharedPointer<ISecretStore> m_secretStore;
};

} // namespace Meshlink
