#pragma once

#include "IMCommands/iimcommand.h"
#include "insteonaddress.h"

// Adds, changes or deletes one record of the modem's link table.
class ManageAllLinkRecords : public IIMCommand
{
    Q_OBJECT
    Q_PROPERTY(ControlCodes controlCode READ controlCode WRITE setControlCode NOTIFY controlCodeChanged)
    Q_PROPERTY(uchar flags READ flags WRITE setFlags NOTIFY flagsChanged)
    Q_PROPERTY(uchar group READ group WRITE setGroup NOTIFY groupChanged)
    Q_PROPERTY(uchar linkData1 READ linkData1 WRITE setLinkData1 NOTIFY linkData1Changed)
    Q_PROPERTY(uchar linkData2 READ linkData2 WRITE setLinkData2 NOTIFY linkData2Changed)
    Q_PROPERTY(uchar linkData3 READ linkData3 WRITE setLinkData3 NOTIFY linkData3Changed)
    Q_PROPERTY(bool ack READ ack)
public:
    static const quint8 Code = 0x6F;
    static const int Length = 12;

    enum ControlCodes : qint32 {
        FindFirst = 0x00,
        FindNext = 0x01,
        AddOrModifyController = 0x40,
        AddOrModifyResponder = 0x41,
        DeleteFirstFound = 0x80
    };
    Q_ENUM(ControlCodes)

    explicit ManageAllLinkRecords(QObject* parent = nullptr);

    quint8 code() const override { return Code; }
    int parse(const QByteArray& frame) override;
    QByteArray toByteArray() const override;

    ControlCodes controlCode() const { return m_controlCode; }
    uchar flags() const { return m_flags; }
    uchar group() const { return m_group; }
    InsteonAddress address() const { return m_address; }
    uchar linkData1() const { return m_linkData1; }
    uchar linkData2() const { return m_linkData2; }
    uchar linkData3() const { return m_linkData3; }
    bool ack() const { return m_ack; }

    void setControlCode(ControlCodes value);
    void setFlags(uchar value);
    void setGroup(uchar value);
    void setAddress(const InsteonAddress& address) { m_address = address; }
    void setLinkData1(uchar value);
    void setLinkData2(uchar value);
    void setLinkData3(uchar value);

signals:
    void controlCodeChanged();
    void flagsChanged();
    void groupChanged();
    void linkData1Changed();
    void linkData2Changed();
    void linkData3Changed();

private:
    ControlCodes m_controlCode = FindFirst;
    uchar m_flags = 0;
    uchar m_group = 0;
    InsteonAddress m_address;
    uchar m_linkData1 = 0;
    uchar m_linkData2 = 0;
    uchar m_linkData3 = 0;
    bool m_ack = false;
};
