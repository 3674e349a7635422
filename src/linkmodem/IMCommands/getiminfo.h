#pragma once

#include "IMCommands/iimcommand.h"
#include "insteonaddress.h"

// The modem's identity: its own address, category, subcategory and firmware.
class GetIMInfo : public IIMCommand
{
    Q_OBJECT
public:
    static const quint8 Code = 0x60;
    static const int Length = 9;

    explicit GetIMInfo(QObject* parent = nullptr);

    quint8 code() const override { return Code; }
    int parse(const QByteArray& frame) override;
    int parseRefusal(const QByteArray& frame) override;
    QByteArray toByteArray() const override;

    InsteonAddress address() const { return m_address; }
    uchar deviceCat() const { return m_deviceCat; }
    uchar deviceSubCat() const { return m_deviceSubCat; }
    uchar firmware() const { return m_firmware; }
    // False when the modem refused the query; the fields are then not set.
    bool ack() const { return m_ack; }

private:
    bool m_ack = false;
    InsteonAddress m_address;
    uchar m_deviceCat = 0;
    uchar m_deviceSubCat = 0;
    uchar m_firmware = 0;
};
