#pragma once

#include "zirhidbackend.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class QSocketNotifier;

// The transceiver end of one opened device: a datagram socket pair carries whole reports.
// The test reads the output reports the library wrote and sends input reports as the device
// would; close() is the unplugging of the cable.
class LoopbackHidPeer : public QObject
{
    Q_OBJECT
public:
    explicit LoopbackHidPeer(int fd, QObject* parent = nullptr);
    ~LoopbackHidPeer() override;

    // One input report, without the report id.
    bool sendReport(const QByteArray& report);
    bool sendReport(std::initializer_list<int> bytes);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    QList<QByteArray> reports() const { return m_reports; }
    QList<QByteArray> takeReports();
    // Waits (event loop) for at least count output reports; true when they came.
    bool waitForReports(int count, int timeoutMs = 5000);

signals:
    void reportWritten(QByteArray report);

private slots:
    void onReadable();

private:
    int m_fd;
    QSocketNotifier* m_notifier = nullptr;
    QList<QByteArray> m_reports;
};

// Enumeration and opening as the test sets them up. Everything here runs on the test's thread.
class LoopbackHidBackend : public QObject, public ZIRHidBackend
{
    Q_OBJECT
public:
    LoopbackHidBackend();
    ~LoopbackHidBackend() override;

    // Adds an enumeration entry; openable decides whether open() of its path succeeds.
    void plug(const ZIRHidDeviceInfo& info, bool openable = true);
    // Removes the entries of path from the enumeration and closes its peer, if open.
    void unplug(const QString& path);
    // Only one half of unplugging: the entry goes, or the open device fails.
    void hide(const QString& path);
    void breakLink(const QString& path);
    int enumerateCount() const { return m_enumerateCount; }
    // The peer of the last opening of path, null before one.
    LoopbackHidPeer* peer(const QString& path) const;
    int openCount(const QString& path) const { return m_openCount.value(path); }

    QList<ZIRHidDeviceInfo> enumerate() override;
    ZIRHidDevicePtr open(const QString& path) override;

    static ZIRHidDeviceInfo zir1(
        const QString& serial, quint16 release = 0x000F, const QString& path = QString());
    static ZIRHidDeviceInfo zir4(const QString& serial, const QString& path = QString());

signals:
    void opened(QString path);

private:
    QList<ZIRHidDeviceInfo> m_entries;
    QMap<QString, bool> m_openable;
    QMap<QString, QPointer<LoopbackHidPeer>> m_peers;
    QMap<QString, int> m_openCount;
    int m_enumerateCount = 0;
};
