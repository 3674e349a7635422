#pragma once

#include "cm11lua.h"
#include "cm11proxy.h"
#include "x10defs.h"
#include "x10serialtimings.h"
#include "zandor/izandordevice.h"

#include <QStringList>

class X10serial;

// The one device (id 69) of the X10 serial plug-in. The back-end half runs one engine per
// configured port; a front end mirrors the interface list and offers the configuration page.
class X10serialPluginDevice : public IZandorDevice
{
    Q_OBJECT
public:
    static constexpr quint64 DeviceId = 69;

    explicit X10serialPluginDevice(QObject* parent = nullptr);
    ~X10serialPluginDevice() override;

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

    X10serial* findInterface(const QString& name) const;
    QList<X10serial*> interfaces() const { return m_interfaceList; }
    QList<CM11ProxyPtr> proxies() const { return m_proxyList; }
    QStringList availablePorts() const { return m_availablePorts; }
    IZandor6* host() const { return m_host; }

    // Engine times: the defaults, or "hung,reopen,watchdog" milliseconds from the environment
    // variable ZANDOR_X10SERIAL_TIMINGS (tests shorten them so).
    static X10serialTimings timings();

signals:
    void cm11ProxyChanged(QList<CM11ProxyPtr> proxies);
    void dimEvent(QStringList addresses, int percent);
    void brightEvent(QStringList addresses, int percent);
    void commandEvent(QStringList addresses, X10Defs::X10Function f);

public slots:
    void inbound(quint64 deviceId, quint64 msgId, QByteArray message) override;
    void dimReceived(QStringList addresses, int percent);
    void brightReceived(QStringList addresses, int percent);
    void commandReceived(QStringList addresses, X10Defs::X10Function f);
    void removeDevice(QString name);
    void addDevice(QString name);

private:
    // The lock file the serial port takes is named after the whole path, and a file name holds
    // at most 255 bytes.
    static constexpr int MaxPortNameBytes = 250;

    // False, with a log row, for a name that cannot be a device path.
    bool acceptablePortName(const QString& name, const QString& where);
    void interfaceChanged();
    void createInterface(const QString& name);
    void removeInterface(const QString& name);
    void storeSettings();
    void sendInterfaceList();

    bool m_initDone = false;
    bool m_running = false;
    bool m_listPending = false;
    IZandor6* m_host = nullptr;
    QList<QSharedPointer<IZandorAction>> m_actionList;
    QList<X10serial*> m_interfaceList;
    QList<CM11ProxyPtr> m_proxyList;
    QStringList m_availablePorts;
    int m_luaHandle = -1;
    CM11Lua m_lua;
};
