#include "meshlink/commandClass/security.h"
#include "meshlink/commandclasses.h"

namespace Meshlink
{
namespace CommandClass
{

    namespace
    {

        QByteArray header(quint8 command)
        {
            QByteArray out;
            out.append(char(CommandClassId::Security));
            out.append(char(command));
            return out;
        }

        bool hasHeader(const QByteArray& data, quint8 command, int minimum)
        {
            return data.size() >= minimum && quint8(data.at(0)) == CommandClassId::Security
                && quint8(data.at(1)) == command;
        }

        bool parseScheme(const QByteArray& data, quint8 command, quint8& scheme)
        {
            if (!hasHeader(data, command, 3))
                return false;
            scheme = quint8(data.at(2));
            return true;
        }

    } // namespace

    QByteArray Security::commandsSupportedReport(QList<quint8> classes, quint8 reportsToFollow)
    {
        QByteArray out = header(0x03);
        out.append(char(reportsToFollow));
        for (quint8 c : classes)
            out.append(char(c));
        return out;
    }

    QByteArray Security::commandsSupportedReport(quint8 reportsToFollow, QList<quint16> classes)
    {
        QByteArray out = header(0x03);
        out.append(char(reportsToFollow));
        for (quint16 c : classes)
            out.append(char(c & 0xFF));
        return out;
    }

    QByteArray Security::commandsSupportedGet()
    {
        return header(0x02);
    }

    bool Security::parseCommandsSupportedGet(QByteArray data)
    {
        return hasHeader(data, 0x02, 2);
    }

    bool Security::parseCommandsSupportedReport(
        QByteArray data, quint8& reportsToFollow, QList<quint16>& classes)
    {
        if (!hasHeader(data, 0x03, 3))
            return false;
        reportsToFollow = quint8(data.at(2));
        classes.clear();
        bool pending = false;
        quint16 high = 0;
        for (int i = 3; i < data.size(); ++i) {
            const quint8 b = quint8(data.at(i));
            if (b < 0xF1 || pending) {
                classes.append(quint16((high << 8) | b));
                pending = false;
                high = 0;
            } else {
                pending = true;
                high = b;
            }
        }
        // A high byte left open at the end is dropped.
        return true;
    }

    bool Security::parseNonceGet(QByteArray data)
    {
        return hasHeader(data, 0x40, 2);
    }

    QByteArray Security::nonceGet()
    {
        return header(0x40);
    }

    QByteArray Security::nonceReport(QByteArray nonce)
    {
        return header(0x80) + nonce;
    }

    bool Security::parseNonceReport(QByteArray data, QByteArray& nonce)
    {
        if (!hasHeader(data, 0x80, 10))
            return false;
        nonce = data.mid(2);
        return true;
    }

    QByteArray Security::schemeGet(quint8 scheme)
    {
        return header(0x04) + QByteArray(1, char(scheme));
    }

    QByteArray Security::schemeReport(quint8 scheme)
    {
        return header(0x05) + QByteArray(1, char(scheme));
    }

    QByteArray Security::schemeInherit(quint8 scheme)
    {
        return header(0x08) + QByteArray(1, char(scheme));
    }

    QByteArray Security::networkKeySet(QByteArray key)
    {
        return header(0x06) + key;
    }

    QByteArray Security::networkKeyVerify()
    {
        return header(0x07);
    }

    bool Security::parseSchemeGet(QByteArray data, quint8& scheme)
    {
        return parseScheme(data, 0x04, scheme);
    }

    bool Security::parseSchemeReport(QByteArray data, quint8& scheme)
    {
        return parseScheme(data, 0x05, scheme);
    }

    bool Security::parseSchemeInherit(QByteArray data, quint8& scheme)
    {
        return parseScheme(data, 0x08, scheme);
    }

    bool Security::parseNetworkKeySet(QByteArray data, QByteArray& key)
    {
        if (!hasHeader(data, 0x06, 2))
            return false;
        key = data.mid(2);
        return true;
    }

    bool Security::parseNetworkKeyVerify(QByteArray data)
    {
        return hasHeader(data, 0x07, 2);
    }

} // namespace CommandClass
} // namespace Meshlink
