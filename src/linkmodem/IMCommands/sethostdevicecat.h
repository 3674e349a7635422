#pragma once

#include "IMCommands/iimcommand.h"

// Sets the category the modem announces for itself.
class SetHostDeviceCat : public IIMCommand
{
    Q_OBJECT
    Q_PROPERTY(uchar deviceCat READ deviceCat WRITE setDeviceCat NOTIFY deviceCatChanged)
    Q_PROPERTY(uchar deviceSubCat READ deviceSubCat WRITE setDeviceSubCat NOTIFY deviceSubCatChanged)
    Q_PROPERTY(
        uchar firmwareVersion READ firmwareVersion WRITE setFirmwareVersion NOTIFY firmwareVersionChanged)
    Q_PROPERTY(bool ack READ ack)
public:
    static const quint8 Code = 0x66;
    static const int Length = 6;

    explicit SetHostDeviceCat(QObject* parent = nullptr);

    quint8 code() const override { return Code; }
    int parse(const QByteArray& frame) override;
    QByteArray toByteArray() const override;

    uchar deviceCat() const { return m_deviceCat; }
    uchar deviceSubCat() const { return m_deviceSubCat; }
    uchar firmwareVersion() const { return m_firmwareVersion; }
    void setDeviceCat(uchar value);
    void setDeviceSubCat(uchar value);
    void setFirmwareVersion(uchar value);
    bool ack() const { return m_ack; }

signals:
    void deviceCatChanged();
    void deviceSubCatChanged();
    void firmwareVersionChanged();

private:
    uchar m_deviceCat = 0;
    uchar m_deviceSubCat = 0;
    uchar m_firmwareVersion = 0;
    bool m_ack = false;
};
