#pragma once

#include "meshlink/securitynonce.h"

#include <QByteArray>
#include <functional>

namespace Meshlink
{

// S0 key material and the encapsulation of one payload (AES-128: ECB for the key derivation
// and the CBC-MAC, OFB for the payload). Keys are never written anywhere.
class Encryption
{
public:
    Encryption();

    // Refuses (false, old key kept) anything that is not 16 bytes.
    bool setNetworkKey(const QByteArray& key);
    void resetNetworkKey();
    bool generateNetworkKey();
    QByteArray networkKey() const { return m_networkKey; }
    QByteArray authKey() const { return m_authKey; }
    QByteArray encryptionKey() const { return m_encryptionKey; }

    QByteArray encode(const QByteArray& payload, quint8 sender, quint8 receiver, quint8 sequenceInfo,
        bool nonceGet, const QByteArray& receiverNonce, QSharedPointer<SecurityNonce> senderNonce) const;
    bool decode(const QByteArray& frame, quint8 sender, quint8 receiver, quint8& sequenceInfo, bool& nonceGet,
        QByteArray& payload, std::function<QSharedPointer<SecurityNonce>(quint8 id)> lookup) const;

    static QByteArray computeMac(const QByteArray& authKey, const QByteArray& iv, quint8 command,
        quint8 sender, quint8 receiver, const QByteArray& ciphertext);
    // Empty result when key or block is not 16 bytes.
    static QByteArray encryptBlock(const QByteArray& key, const QByteArray& block);
    static QByteArray cryptOfb(const QByteArray& key, const QByteArray& iv, const QByteArray& data);

private:
    QByteArray m_networkKey;
    QByteArray m_authKey;
    QByteArray m_encryptionKey;
};

} // namespace Meshlink
