#include "meshlink/encryption.h"
#include "meshlink/logging.h"

#include "meshlink/securerandom.h"

#include <QDebug>
#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

namespace Meshlink
{

namespace
{
    const int KeySize = 16;

    const CryptoPP::byte* bytes(const QByteArray& a)
    {
        return reinterpret_cast<const CryptoPP::byte*>(a.constData());
    }
} // namespace

Encryption::Encryption()
{
    resetNetworkKey();
}

bool Encryption::setNetworkKey(const QByteArray& key)
{
    if (key.size() != KeySize)
        return false;
    m_networkKey = key;
    m_authKey = encryptBlock(key, QByteArray(16, char(0x55)));
    m_encryptionKey = encryptBlock(key, QByteArray(16, char(0xAA)));
    return true;
}

void Encryption::resetNetworkKey()
{
    setNetworkKey(QByteArray(KeySize, '\0'));
}

bool Encryption::generateNetworkKey()
{
    return setNetworkKey(secureRandomBytes(KeySize));
}

QByteArray Encryption::encryptBlock(const QByteArray& key, const QByteArray& block)
{
    if (key.size() != KeySize || block.size() != 16)
        return QByteArray();
    CryptoPP::AES::Encryption aes(bytes(key), KeySize);
    QByteArray out(16, '\0');
    aes.ProcessBlock(bytes(block), reinterpret_cast<CryptoPP::byte*>(out.data()));
    return out;
}

QByteArray Encryption::cryptOfb(const QByteArray& key, const QByteArray& iv, const QByteArray& data)
{
    if (key.size() != KeySize || iv.size() < 16)
        return QByteArray();
    if (data.isEmpty())
        return QByteArray();
    CryptoPP::OFB_Mode<CryptoPP::AES>::Encryption ofb;
    ofb.SetKeyWithIV(bytes(key), KeySize, bytes(iv), 16);
    QByteArray out(data.size(), '\0');
    ofb.ProcessData(reinterpret_cast<CryptoPP::byte*>(out.data()), bytes(data), size_t(data.size()));
    return out;
}

QByteArray Encryption::computeMac(const QByteArray& authKey, const QByteArray& iv, quint8 command,
    quint8 sender, quint8 receiver, const QByteArray& ciphertext)
{
    QByteArray input = iv;
    input.append(char(command));
    input.append(char(sender));
    input.append(char(receiver));
    input.append(char(ciphertext.size()));
    input.append(ciphertext);
    if (input.size() % 16)
        input.append(QByteArray(16 - input.size() % 16, '\0'));
    QByteArray state(16, '\0');
    for (int offset = 0; offset < input.size(); offset += 16) {
        QByteArray block = input.mid(offset, 16);
        for (int i = 0; i < 16; ++i)
            block[i] = char(block.at(i) ^ state.at(i));
        state = encryptBlock(authKey, block);
        if (state.isEmpty())
            return QByteArray();
    }
    return state.left(8);
}

QByteArray Encryption::encode(const QByteArray& payload, quint8 sender, quint8 receiver, quint8 sequenceInfo,
    bool nonceGet, const QByteArray& receiverNonce, QSharedPointer<SecurityNonce> senderNonce) const
{
    if (!senderNonce || receiverNonce.isEmpty())
        return QByteArray();
    const QByteArray plaintext = QByteArray(1, char(sequenceInfo)) + payload;
    const quint8 command = nonceGet ? 0xC1 : 0x81;
    QByteArray frame;
    frame.append(char(0x98));
    frame.append(char(command));
    const QByteArray iv = senderNonce->value() + receiverNonce;
    frame.append(senderNonce->value());
    const QByteArray ciphertext = cryptOfb(m_encryptionKey, iv, plaintext);
    frame.append(ciphertext);
    frame.append(receiverNonce.at(0));
    frame.append(computeMac(m_authKey, iv, command, sender, receiver, ciphertext));
    return frame;
}

bool Encryption::decode(const QByteArray& frame, quint8 sender, quint8 receiver, quint8& sequenceInfo,
    bool& nonceGet, QByteArray& payload, std::function<QSharedPointer<SecurityNonce>(quint8 id)> lookup) const
{
    if (frame.size() < 20) {
        qCDebug(lcMeshlink).noquote() << QStringLiteral("SecurityLayer::decode / not long enough");
        return false;
    }
    if (quint8(frame.at(0)) != 0x98) {
        qCDebug(lcMeshlink).noquote() << QStringLiteral("SecurityLayer::decode / not a security command");
        return false;
    }
    const quint8 command = quint8(frame.at(1));
    if (command != 0x81 && command != 0xC1)
        return false;
    nonceGet = command == 0xC1;
    const int size = frame.size();
    const QByteArray senderNonce = frame.mid(2, 8);
    const QByteArray ciphertext = frame.mid(10, size - 19);
    const quint8 nonceId = quint8(frame.at(size - 9));
    const QByteArray mac = frame.right(8);
    QSharedPointer<SecurityNonce> nonce = lookup ? lookup(nonceId) : QSharedPointer<SecurityNonce>();
    if (!nonce) {
        qCDebug(lcMeshlink).noquote()
            << QStringLiteral("SecurityLayer::decode / could not find local nonce.");
        return false;
    }
    if (!nonce->isValid()) {
        qCDebug(lcMeshlink).noquote() << QStringLiteral("SecurityLayer::decode / expired local nonce.");
        return false;
    }
    nonce->markUsed();
    const QByteArray iv = senderNonce + nonce->value();
    const QByteArray plaintext = cryptOfb(m_encryptionKey, iv, ciphertext);
    sequenceInfo = plaintext.isEmpty() ? 0 : quint8(plaintext.at(0));
    payload = plaintext.mid(1);
    if (payload.isEmpty())
        qCDebug(lcMeshlink).noquote() << QStringLiteral(" Whoaa");
    if (computeMac(m_authKey, iv, command, sender, receiver, ciphertext) != mac) {
        qCDebug(lcMeshlink).noquote() << QStringLiteral("MAC MISMATCH");
        return false;
    }
    return true;
}

} // namespace Meshlink
