#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace Nortavex
{

// The one way into the infrared transceivers, each addressed by its serial number text:
// over the hardware in the back end, or forwarded to it from a front end.
class IZIRManager : public QObject
{
    Q_OBJECT
public:
    IZIRManager(bool first, bool second, QObject* parent = nullptr);
    ~IZIRManager() override;

    virtual bool sendIr(QString serial, uchar bitmask, uchar repeats, QString ccf) = 0;
    virtual bool stopIr(QString serial) = 0;
    virtual bool learn(const QString& serial) = 0;
    virtual bool cancelLearn(const QString& serial) = 0;
    virtual bool setKeyboard(const QString& serial, uchar k1, uchar k2, uchar k3, uchar k4) = 0;
    virtual QStringList getZIRList() const = 0;
    virtual QStringList getZIR1List() const = 0;
    virtual QStringList getZIR4List() const = 0;
    virtual void getZIRListAsync(std::function<void(const QStringList&)> callback) = 0;
    virtual void getZIR1ListAsync(std::function<void(const QStringList&)> callback) = 0;
    virtual void getZIR4ListAsync(std::function<void(const QStringList&)> callback) = 0;
    virtual uchar getHardwareRevision(const QString& serial) = 0;

public slots:
    virtual void refresh() = 0;

signals:
    void irHash(QString serial, QString hash);
    void irRaw(QString serial, QList<quint16> pulses);
    void button(QString serial, uchar button, uchar status);
    void sendFinished(QString serial, bool success);
    void zir1Arrived(QString serial, uchar revision);
    void zir1Removed(QString serial);
    void zir4Arrived(QString serial, uchar revision);
    void zir4Removed(QString serial);
    void learnRaw(QString serial, QVector<quint16> pulses, uchar modulation);
    void hardwareRevision(QString serial, uchar version);

protected:
    // Stored for the plug-in that creates the manager; nothing in this library reads them.
    bool m_first;
    bool m_second;
};

} // namespace Nortavex
