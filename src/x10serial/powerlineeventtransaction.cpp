#include "powerlineeventtransaction.h"

#include "x10serial.h"

#include <QDebug>

PowerlineEventTransaction::PowerlineEventTransaction(QObject* parent)
    : QObject(parent)
{
}

void PowerlineEventTransaction::start(
    std::function<void(const QByteArray&)> transmit, std::function<void()> done)
{
    m_transmit = std::move(transmit);
    m_done = std::move(done);
}

void PowerlineEventTransaction::receive(QByteArray& buffer)
{
    if (buffer.isEmpty())
        return;
    if (m_state == 0) {
        while (!buffer.isEmpty()) {
            const quint8 byte = quint8(buffer.at(0));
            buffer.remove(0, 1);
            if (byte != 0x5A) {
                qCDebug(x10serialLog) << "PowerlineEventTransaction::receive / unexpected data.";
                m_done();
                return;
            }
        }
        m_state = 1;
        m_transmit(QByteArray(1, char(0xC3)));
        return;
    }
    const int n = quint8(buffer.at(0)) + 1;
    if (buffer.size() < n)
        return;
    const QByteArray upload = buffer.left(n);
    buffer.remove(0, n);
    decode(upload);
    m_state = 0;
    m_done();
}

void PowerlineEventTransaction::decode(const QByteArray& upload)
{
    if (upload.size() < 2)
        return;
    const int size = quint8(upload.at(0));
    const quint8 mask = quint8(upload.at(1));
    // Bytes past the buffer (a final Dim or Bright without its level) read as 0.
    auto at = [&upload](int index) -> quint8 { return index < upload.size() ? quint8(upload.at(index)) : 0; };
    QStringList addresses;
    for (int i = 1; i < size; ++i) {
        const quint8 data = at(i + 1);
        const bool isFunction = i - 1 < 8 && (mask & (1 << (i - 1)));
        if (!isFunction) {
            char house;
            quint8 unit;
            decodeAddress(data, house, unit);
            m_lastHouse = house;
            m_lastUnit = unit;
            addresses << QStringLiteral("%1%2").arg(QLatin1Char(house)).arg(unit);
            continue;
        }
        char house;
        int function;
        decodeFunction(data, house, function);
        const auto f = X10Defs::X10Function(function);
        if (function == X10Defs::Dim || function == X10Defs::Bright) {
            ++i;
            // The level of a Dim or Bright that ends the upload lies outside it: reported as 0.
            const int level = i < size ? at(i + 1) : 0;
            const int percent = level * 100 / 210;
            if (addresses.isEmpty() && house == m_lastHouse && m_lastUnit > 0)
                addresses << QStringLiteral("%1%2").arg(QLatin1Char(m_lastHouse)).arg(m_lastUnit);
            if (function == X10Defs::Dim)
                emit dimReceived(addresses, percent);
            else
                emit brightReceived(addresses, percent);
        } else if (function == X10Defs::AllOff || function == X10Defs::AllLightsOn
            || function == X10Defs::AllLightsOff) {
            if (addresses.isEmpty())
                addresses << QString(QLatin1Char(house));
            emit commandReceived(addresses, f);
        } else {
            emit commandReceived(addresses, f);
        }
        addresses.clear();
    }
}
