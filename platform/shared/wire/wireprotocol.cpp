#include "shared/wireprotocol.h"

#include "shared/boundedread.h"
#include "shared/streamhelpers.h"

#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QRandomGenerator>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QtEndian>

namespace Nortavex
{
namespace Wire
{

    namespace
    {
        QMutex& timingMutex()
        {
            static QMutex mutex;
            return mutex;
        }
        Timing& timingStore()
        {
            static Timing store;
            return store;
        }

        template <typename... Args> QByteArray payload(FrameKind kind, const Args&... args)
        {
            // Written in place behind a length placeholder: one buffer per frame, no copy.
            QByteArray bytes(4, '\0');
            {
                auto stream = makeStream(bytes, QIODevice::WriteOnly | QIODevice::Append);
                *stream << quint8(kind);
                (void)std::initializer_list<int> { ((*stream << args), 0)... };
            }
            qToBigEndian<quint32>(quint32(bytes.size() - 4), reinterpret_cast<uchar*>(bytes.data()));
            return bytes;
        }

        // QDataStream would reserve up to a megabyte for any announced length before finding
        // the bytes missing; these refuse a length the record cannot hold first.
        void read(QDataStream& stream, QString& text)
        {
            BoundedRead::readString(stream, text);
        }

        void read(QDataStream& stream, QByteArray& bytes)
        {
            quint32 length = 0;
            stream >> length;
            if (stream.status() != QDataStream::Ok)
                return;
            if (length == 0xffffffffu) {
                bytes = QByteArray();
                return;
            }
            if (qint64(length) > stream.device()->bytesAvailable()) {
                stream.setStatus(QDataStream::ReadPastEnd);
                return;
            }
            bytes.resize(int(length));
            if (stream.readRawData(bytes.data(), int(length)) != int(length))
                stream.setStatus(QDataStream::ReadPastEnd);
        }

        template <typename... Args> void readAll(QDataStream& stream, Args&... args)
        {
            (void)std::initializer_list<int> { (read(stream, args), 0)... };
        }
    } // namespace

    Timing timing()
    {
        QMutexLocker lock(&timingMutex());
        return timingStore();
    }

    void setTiming(const Timing& value)
    {
        QMutexLocker lock(&timingMutex());
        timingStore() = value;
    }

    QList<QSslCipher> forwardSecretCiphers()
    {
        QList<QSslCipher> allowed;
        for (const QSslCipher& cipher : QSslConfiguration::supportedCiphers()) {
            // Every TLS 1.3 suite has both properties.
            if (cipher.protocol() == QSsl::TlsV1_3) {
                allowed.append(cipher);
                continue;
            }
            const QString name = cipher.name();
            const bool ephemeral
                = name.startsWith(QLatin1String("ECDHE-")) || name.startsWith(QLatin1String("DHE-"));
            // Suites keyed by a pre-shared secret or anonymous ones prove nothing about the server.
            const QString authentication = cipher.authenticationMethod();
            const bool signedKey
                = authentication == QLatin1String("RSA") || authentication == QLatin1String("ECDSA");
            const QString encryption = cipher.encryptionMethod();
            const bool aead = encryption.contains(QLatin1String("GCM"))
                || encryption.contains(QLatin1String("CCM"))
                || encryption.contains(QLatin1String("CHACHA20"));
            if (ephemeral && signedKey && aead)
                allowed.append(cipher);
        }
        return allowed;
    }

    QByteArray randomNonce()
    {
        QByteArray nonce(NonceSize, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(nonce.data()), NonceSize / 4);
        return nonce;
    }

    QByteArray proof(const QString& role, const QString& password, const QByteArray& serverNonce,
        const QByteArray& clientNonce, const QString& serverId, const QByteArray& certificateDigest)
    {
        // Length-prefixed fields, so that no two different inputs give the same MAC input.
        QByteArray input;
        {
            auto stream = makeStream(input, QIODevice::WriteOnly);
            *stream << role.toUtf8() << serverNonce << clientNonce << serverId.toUtf8() << certificateDigest;
        }
        return QMessageAuthenticationCode::hash(input, password.toUtf8(), QCryptographicHash::Sha256);
    }

    bool equalMacs(const QByteArray& a, const QByteArray& b)
    {
        if (a.size() != b.size())
            return false;
        unsigned char difference = 0;
        for (int i = 0; i < a.size(); ++i)
            difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
        return difference == 0;
    }

    QByteArray frame(const QByteArray& payloadBytes)
    {
        QByteArray bytes(4, Qt::Uninitialized);
        qToBigEndian<quint32>(quint32(payloadBytes.size()), reinterpret_cast<uchar*>(bytes.data()));
        bytes.append(payloadBytes);
        return bytes;
    }

    QByteArray helloFrame(
        const QByteArray& nonce, const QString& serverId, const QString& friendlyId, const QString& version)
    {
        return payload(Hello, ProtocolVersion, nonce, serverId, friendlyId, version);
    }

    QByteArray loginFrame(const QByteArray& clientNonce, const QByteArray& mac, const QString& frontEndId,
        const QString& version)
    {
        return payload(Login, ProtocolVersion, clientNonce, mac, frontEndId, version);
    }

    QByteArray welcomeFrame(const QByteArray& mac)
    {
        return payload(Welcome, mac);
    }

    QByteArray refusedFrame(const QString& reason)
    {
        return payload(Refused, reason);
    }

    QByteArray messageFrame(
        const QString& topic, const QByteArray& bytes, const QString& text1, const QString& text2)
    {
        return payload(Message, topic, text1, text2, bytes);
    }

    Decoded decode(const QByteArray& payloadBytes)
    {
        Decoded result;
        QByteArray copy = payloadBytes;
        auto stream = makeStream(copy, QIODevice::ReadOnly);
        quint8 kind = 0;
        *stream >> kind;
        quint8 protocol = 0;
        switch (kind) {
        case Hello:
            *stream >> protocol;
            readAll(*stream, result.nonce, result.id, result.friendlyId, result.version);
            if (result.nonce.size() != NonceSize || protocol != ProtocolVersion)
                return result;
            break;
        case Login:
            *stream >> protocol;
            readAll(*stream, result.nonce, result.mac, result.id, result.version);
            if (result.nonce.size() != NonceSize || result.mac.size() != MacSize
                || protocol != ProtocolVersion)
                return result;
            break;
        case Welcome:
            readAll(*stream, result.mac);
            if (result.mac.size() != MacSize)
                return result;
            break;
        case Refused:
            readAll(*stream, result.reason);
            break;
        case Message:
            readAll(*stream, result.topic, result.text1, result.text2, result.bytes);
            break;
        default:
            return result;
        }
        result.kind = FrameKind(kind);
        result.ok = stream->status() == QDataStream::Ok && stream->atEnd();
        return result;
    }

} // namespace Wire
} // namespace Nortavex
