#pragma once

#include "alllinkrecord.h"
#include "insteonaddress.h"
#include "insteoncommand.h"
#include "insteondevice.h"
#include "plm.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>

// The front end's mirror of a modem in the back end: holds the last state the controller
// pushed, sends the front end's requests and keeps the callbacks of requests that are answered.
class PLMProxy : public QObject
{
    Q_OBJECT
public:
    typedef std::function<void(bool ok, const InsteonCommand& reply)> AnswerCallback;

    PLMProxy(quint64 id, QObject* parent = nullptr);

    void requestState();
    void resetIM();
    // The modem on the port is another one: its link table becomes the devices.
    void adoptLinkTable();
    void cancelAllLink();
    void startAllLink(int code, int group);
    void updateIMAllLinks(QList<AllLinkRecordPtr> records);
    void deleteIMAllLinkRecord(InsteonAddress address, uchar group, bool isController);
    void getAllLinkRecords(InsteonAddress address);
    void updateAllLinkRecords(InsteonDevicePtr device);
    quint64 sendInsteonCommand(InsteonCommand message, int expectedCmd1, int expectedCmd2,
        QByteArray expectedData, AnswerCallback callback);
    quint64 allLink(uchar command, uchar group, AnswerCallback callback);
    int removeCallback(quint64 callbackId);

    quint64 id() const { return m_id; }
    bool isConnected() const { return m_connected; }
    QString portname() const { return m_portname; }
    bool isAllLinking() const { return m_allLinking; }
    InsteonAddress address() const { return m_address; }
    uchar firmware() const { return m_firmware; }
    uchar deviceCat() const { return m_deviceCat; }
    uchar deviceSubCat() const { return m_deviceSubCat; }
    QString hardwareName() const { return m_hardwareName; }
    // Why the back end cannot reach the modem; empty while it can (or an older back end).
    QString fault() const { return m_fault; }
    // Another modem than the one the devices were read from is on the port.
    bool isOtherModem() const { return m_otherModem; }
    // Whether a state of the back end has arrived since this proxy was made.
    bool hasState() const { return m_hasState; }
    // The last result the back end said (empty before one): a dialog built anew for this modem
    // shows it, since the window rebuilds its editor whenever the component changes.
    QString lastStatus() const { return m_lastStatus; }
    QList<InsteonDevicePtr> devices() const { return m_devices; }
    QList<AllLinkRecordPtr>& allLinks() { return m_allLinks; }
    InsteonDevicePtr device(const InsteonAddress& address) const;
    InsteonDevicePtr device(const QString& text) const;

public slots:
    void receivePlmMessage(QByteArray plmMessage);

signals:
    void isConnectedChanged(bool connected);
    void portnameChanged(QString portname);
    void transmit(quint64 id, QByteArray plmMessage);
    void isAllLinkingChanged(bool allLinking);
    void devicesChanged();
    void addressChanged();
    void firmwareChanged(uchar firmware);
    void catChanged();
    void allLinksChanged();
    void hardwareNameChanged();
    void faultChanged();
    void statusMessage(PLM::StatusMessageIds id, QString message);
    void statsChanged();

private:
    void send(const QByteArray& message);
    quint64 storeCallback(AnswerCallback callback);
    void readState(QDataStream& stream);

    quint64 m_id;
    bool m_connected = false;
    QString m_portname;
    bool m_allLinking = false;
    InsteonAddress m_address;
    uchar m_firmware = 0;
    uchar m_deviceCat = 0;
    uchar m_deviceSubCat = 0;
    QString m_hardwareName;
    QString m_fault;
    bool m_otherModem = false;
    bool m_hasState = false;
    QString m_lastStatus;
    QList<InsteonDevicePtr> m_devices;
    QList<AllLinkRecordPtr> m_allLinks;
    quint64 m_nextCallbackId = 100;
    QMap<quint64, AnswerCallback> m_callbacks;
};
