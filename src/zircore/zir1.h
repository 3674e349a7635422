#pragma once

#include "zir.h"

#include <QList>
#include <QVector>

// The receiving transceiver: receives, learns and sends codes and reports its buttons.
class ZIR1 : public ZIR
{
    Q_OBJECT
public:
    ZIR1(const QString& path, const QString& serial, unsigned short release, QObject* parent = nullptr,
        ZIRHidBackendPtr backend = ZIRHidBackendPtr(), const ZIRTimings& timings = ZIRTimings());

    ~ZIR1() override;

    bool isZIR1() const override { return true; }
    bool isZIR4() const override { return false; }
    unsigned short release() const { return m_release; }

signals:
    void buttonPressed(QString serial, uchar button, uchar status);
    void receiveIRHash(QString serial, QString hash);
    void receiveIRRaw(QString serial, QList<quint16> pulses);
    void learnRaw(QString serial, QVector<quint16> pulses, uchar modulation);
    void sendFinished(QString serial, bool success);
    void hardwareRevision(QString serial, uchar revision);

public slots:
    void learn();
    void cancelLearn();
    void setKeyboard(uchar k1, uchar k2, uchar k3, uchar k4);
    void getHardwareVersionFromHardware();
    uchar getHardwareRevision() const override { return m_hardwareRevision; }
    void receiveRaw(QList<quint16> pulses);
    void receiveHash(QString hash);
    void button(uchar button, uchar status);
    void _sendFinished(bool success);
    void received(QVector<quint16> pulses, uchar modulation);
    void onHardwareRevision(uchar revision);

private:
    unsigned short m_release;
    // Written by the worker, read by the manager's thread.
    std::atomic<uchar> m_hardwareRevision { 0 };
};
