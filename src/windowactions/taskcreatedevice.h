#pragma once

#include "zandor/izandordevice.h"

class QUdpSocket;

// Device 212, "Task Create": raises "<program> [CREATE]", "[CLOSE]" and "[SWITCH]" events from
// the window hook's datagrams. The back end always hooks; a front end only when its session
// differs from the back end's.
class TaskCreateDevice : public IZandorDevice
{
    Q_OBJECT

public:
    static constexpr quint64 DeviceId = 212;
    static constexpr quint16 FirstPort = 30000;

    explicit TaskCreateDevice(QObject* parent = nullptr);
    ~TaskCreateDevice() override;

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

    quint16 port() const { return m_port; }
    // The event text of one hook datagram; empty for datagrams that raise nothing.
    static QString eventText(const QByteArray& datagram);

public slots:
    void inbound(quint64 deviceId, quint64 msgId, QByteArray message) override;
    void onMessageArrived();
    void onTaskCreated(QString task);
    void onTaskDestroyed(QString task);
    void onTaskSwitched(QString task);

private:
    void startHook();
    void raise(const QString& text);

    bool m_initialized = false;
    bool m_running = false;
    IZandor6* m_host = nullptr;
    QList<QSharedPointer<IZandorAction>> m_actions;
    QUdpSocket* m_socket = nullptr;
    quint16 m_port = 0;
    bool m_hookInstalled = false;
    bool m_ownsHook = false;
};
