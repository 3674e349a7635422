#include "meshlink/commandClass/security.h"

namespace Meshlink
{
namespace CommandClass
{

    namespace
    {

        QByteArray header(quint8 command)
        {
            QByteArray out;
            out.append(char(0x98));
            out.append(char(command));
            return out;
        }

        bool hasHeader(const QByteArray& data, quint8 command, int minimum)
        {
            return data.size() >= minimum && quint8(data.at(0)) == 0x98 && quint8(data.at(1)) == command;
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
