#pragma once

#include "IMCommands/iimcommand.h"
#include "insteonaddress.h"

// The modem finished linking with a device.
class AllLinkingCompleted : public IIMCommand
{
    Q_OBJECT
    Q_PROPERTY(uchar linkCode READ linkCode NOTIFY linkCodeChanged)
    Q_PROPERTY(uchar group READ group NOTIFY groupChanged)
    Q_PROPERTY(uchar deviceCat READ deviceCat NOTIFY deviceCatChanged)
    Q_PROPERTY(uchar deviceSubCat READ deviceSubCat NOTIFY deviceSubCatChanged)
    Q_PROPERTY(uchar firmware READ firmware NOTIFY firmwareChanged)
public:
    static const quint8 Code = 0x53;
    static const int Length = 10;

    explicit AllLinkingCompleted(QObject* parent = nullptr);

    quint8 code() const override { return Code; }
    int parse(const QByteArray& frame) override;
    QByteArray toByteArray() const override;

    uchar linkCode() const { return m_linkCode; }
    uchar group() const { return m_group; }
    uchar deviceCat() const { return m_deviceCat; }
    uchar deviceSubCat() const { return m_deviceSubCat; }
    uchar firmware() const { return m_firmware; }
    InsteonAddress address() const { return m_address; }

signals:
    void linkCodeChanged();
    void groupChanged();
    void deviceCatChanged();
    void deviceSubCatChanged();
    void firmwareChanged();

private:
    void setLinkCode(uchar value);
    void setGroup(uchar value);
    void setDeviceCat(uchar value);
    void setDeviceSubCat(uchar value);
    void setFirmware(uchar value);
    uchar m_linkCode = 0;
    uchar m_group = 0;
    uchar m_deviceCat = 0;
    uchar m_deviceSubCat = 0;
    uchar m_firmware = 0;
    InsteonAddress m_address;
};
