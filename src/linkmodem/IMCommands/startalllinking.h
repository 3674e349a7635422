#pragma once

#include "IMCommands/iimcommand.h"

// Puts the modem into linking mode; the code chooses the mode.
class StartAllLinking : public IIMCommand
{
    Q_OBJECT
    Q_PROPERTY(uchar code READ linkingCode WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(uchar group READ group WRITE setGroup NOTIFY groupChanged)
    Q_PROPERTY(bool ack READ ack)
public:
    static const quint8 Code = 0x64;
    static const int Length = 5;

    explicit StartAllLinking(QObject* parent = nullptr);

    quint8 code() const override { return Code; }
    int parse(const QByteArray& frame) override;
    QByteArray toByteArray() const override;

    uchar linkingCode() const { return m_code; }
    uchar group() const { return m_group; }
    void setCode(uchar value);
    void setGroup(uchar value);
    bool ack() const { return m_ack; }

signals:
    void codeChanged();
    void groupChanged();

private:
    uchar m_code = 0;
    uchar m_group = 0;
    bool m_ack = false;
};
