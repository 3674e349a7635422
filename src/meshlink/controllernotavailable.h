#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>

// The bounce queue of a controller factory: messages the other side returned because its
// plug-in device was not ready are sent again once no bounce came for a while.
class ControllerNotAvailable : public QObject
{
    Q_OBJECT
public:
    // More bounces than this since the last other message are dropped.
    static constexpr int MaxBounces = 10;

    explicit ControllerNotAvailable(quint64 deviceId, QObject* parent = nullptr);

    void onBounce(const QByteArray& payload);
    void reset();
    int bounceCount() const { return m_bounceCount; }

signals:
    void outbound(quint64 id, quint64 msgId, QByteArray message);

public slots:
    void processNotAvaibleMessages();

private:
    quint64 m_deviceId;
    int m_bounceCount = 0;
    QList<QByteArray> m_queue;
    QTimer m_timer;
};
