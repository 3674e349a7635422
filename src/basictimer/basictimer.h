#pragma once

#include "zandor/izandordevice.h"

#include <QHash>
#include <QStringList>

class STWorker;

// The timer device (id 122): owns the table of running timers, carries their node triggers to
// the host and answers the front end's question which timer ids exist.
class BasicTimer : public IZandorDevice
{
    Q_OBJECT

public:
    static constexpr quint64 DeviceId = 122;
    enum Message : quint64 { RequestIds = 1, IdList = 2 };
    typedef QHash<QString, STWorker*> WorkerTable;

    explicit BasicTimer(QObject* parent = nullptr);
    // The workers go with the device, so that no timer outlives its plug-in.
    ~BasicTimer() override;

    QString name() override;
    QString description() override;
    quint64 id() override;
    bool init(IZandor6* host) override;
    bool initialized() override;
    Q_CLASSINFO("com.nortavex.IPlainEventMatch/6.0", "true")
    bool matchEvent(quint64 deviceId, const QString& a, const QString& b) override;
    QList<QSharedPointer<IZandorAction>> actions() override;
    void start() override;
    void stop() override;
    void deinit() override;
    bool hasConfig() override;
    QWidget* config(QWidget* parent) override;

    const WorkerTable& workerTable() const { return m_workerTable; }

signals:
    void workerIdList(QStringList workers);

public slots:
    void inbound(quint64 deviceId, quint64 msgId, QByteArray message) override;
    void timerTrigger(QString fileId, qulonglong id);
    void onRequestWorkerIdList();
    void timerDone(QString id);

private:
    bool m_initialized = false;
    bool m_running = false;
    IZandor6* m_host = nullptr;
    QList<QSharedPointer<IZandorAction>> m_actions;
    WorkerTable m_workerTable;
};
