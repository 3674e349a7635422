#pragma once

#include "izirmanager.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QStringList>

// The transceivers of the back end as a front end sees them: every operation becomes one
// JSON request on outbound(); the messages arriving on inbound() raise the interface's
// signals and keep the lists and revisions from which the getters answer.
class ProxyZIRManager : public Nortavex::IZIRManager
{
    Q_OBJECT
public:
    ProxyZIRManager(bool first, bool second, QObject* parent = nullptr);
    ~ProxyZIRManager() override;

    // Asks for the transceiver lists; call once, after outbound and inbound are joined.
    void init();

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

    QString uuid() const { return m_uuid; }

public slots:
    void refresh() override;
    void inbound(QByteArray data);
    void onZir1Arrived(QString serial, uchar revision);
    void onZir4Arrived(QString serial, uchar revision);
    void onZir1Removed(QString serial);
    void onZir4Removed(QString serial);

signals:
    void outbound(QByteArray data);

private:
    void handleZIRList(QJsonObject answer, int type);
    void handleRevision(QJsonObject answer);
    void request(QJsonObject message);
    void requestList(int command, std::function<void(const QStringList&)> callback);

    QString m_uuid;
    quint64 m_requestId = 10;
    QMap<quint64, std::function<void(const QStringList&)>> m_callbacks;
    QStringList m_zir1Serials;
    QStringList m_zir4Serials;
    QMap<QString, quint8> m_revisions;
};
