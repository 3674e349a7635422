#pragma once

#include <QByteArray>
#include <QList>

namespace Meshlink
{
namespace CommandClass
{

    // Security (0x98): the S0 commands the stack sends and parses.
    class Security
    {
    public:
        static QByteArray commandsSupportedReport(QList<quint8> classes, quint8 reportsToFollow);
        static QByteArray commandsSupportedReport(quint8 reportsToFollow, QList<quint16> classes);
        static QByteArray commandsSupportedGet();
        static bool parseCommandsSupportedGet(QByteArray data);
        // Clears the list; a byte of 0xF1 or more opens a two-byte class id.
        static bool parseCommandsSupportedReport(
            QByteArray data, quint8& reportsToFollow, QList<quint16>& classes);
        static QByteArray nonceGet();
        static bool parseNonceGet(QByteArray data);
        static QByteArray nonceReport(QByteArray nonce);
        static bool parseNonceReport(QByteArray data, QByteArray& nonce);
        static QByteArray schemeGet(quint8 scheme);
        static QByteArray schemeReport(quint8 scheme);
        static QByteArray schemeInherit(quint8 scheme);
        static QByteArray networkKeySet(QByteArray key);
        static QByteArray networkKeyVerify();
        static bool parseSchemeGet(QByteArray data, quint8& scheme);
        static bool parseSchemeReport(QByteArray data, quint8& scheme);
        static bool parseSchemeInherit(QByteArray data, quint8& scheme);
        static bool parseNetworkKeySet(QByteArray data, QByteArray& key);
        static bool parseNetworkKeyVerify(QByteArray data);
    };

} // namespace CommandClass
} // namespace Meshlink
