#pragma once

#include "izirmanager.h"
#include "zirhidbackend.h"
#include "zirtimings.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSharedPointer>
#include <QStringList>

class ZIR;

// The transceivers attached to this machine: found every few seconds, one worker thread
// each, every operation forwarded to the right worker. Also the hardware end of the proxy
// channel: requests come in on inbound(), every interface signal leaves on outbound().
class ZIRManager : public Nortavex::IZIRManager
{
    Q_OBJECT
public:
    // Without a backend the system's hidapi is used.
    ZIRManager(bool first, bool second, QObject* parent = nullptr,
        ZIRHidBackendPtr backend = ZIRHidBackendPtr(), const ZIRTimings& timings = ZIRTimings());
    ~ZIRManager() override;

    // Process-wide replacement of the backend and timings that a manager built without a
    // backend uses (the plug-in builds its own managers); a null backend restores hidapi.
    static void setProcessDefaults(ZIRHidBackendPtr backend, const ZIRTimings& timings = ZIRTimings());

    void start();

    bool sendIr(QString serial, uchar bitmask, uchar repeats, QString ccf) override;
    bool stopIr(QString serial) override;
    bool learn(const QString& serial) override;
    bool cancelLearn(const QString& serial) override;
    bool setKeyboard(const QString& serial, uchar k1, uchar k2, uchar k3, uchar k4) override;
    QStringList getZIRList() const override;
    QStringList getZIR1List() const override;
    QStringList getZIR4List() const override;
    void getZIRListAsync(std::function<void(const QStringList&)> callback) override;
    void getZIR1ListAsync(std::function<void(const QStringList&)> callback) override;
    void getZIR4ListAsync(std::function<void(const QStringList&)> callback) override;
    uchar getHardwareRevision(const QString& serial) override;

public slots:
    void refresh() override;
    void inbound(QByteArray data);
    void zirRemoved(QString serial);

    void proxyIrHash(QString serial, QString hash);
    void proxyIrRaw(QString serial, QList<quint16> pulses);
    void proxyButton(QString serial, uchar button, uchar status);
    void proxySendFinished(QString serial, bool success);
    void proxyZir1Arrived(QString serial, uchar revision);
    void proxyZir1Removed(QString serial);
    void proxyZir4Arrived(QString serial, uchar revision);
    void proxyZir4Removed(QString serial);
    void proxyLearnRaw(QString serial, QVector<quint16> pulses, uchar modulation);
    void proxySendRevision(QString serial, uchar revision);

signals:
    void outbound(QByteArray data);

private:
    void proxyZIRLIST(QJsonObject request, QStringList serials);
    void send(const QJsonObject& message);
    QSharedPointer<ZIR> findZIR(QString serial) const;

    ZIRHidBackendPtr m_backend;
    ZIRTimings m_timings;
    QList<QSharedPointer<ZIR>> m_transceivers;
    bool m_started = false;
    QStringList m_waiting;
};
