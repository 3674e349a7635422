#pragma once

#include "insteoncommand.h"
#include "insteondevice.h"
#include "plm.h"
#include "shared/component.h"

#include <QHash>

class IZandor6;
class InsteonIntelligence;

// One modem in the back end's device manager: owns the modem controller, keeps its stored state
// as the component's configuration and brings the devices the modem reports into the manager.
class InsteonComponent : public Nortavex::Component
{
    Q_OBJECT
public:
    InsteonComponent(IZandor6* host, InsteonIntelligence* intelligence,
        const Nortavex::Component& description, QObject* parent = nullptr);

    PLM* plm() { return &m_plm; }

    // For the profiles: the id of a control found by its device's and its own internal id; 0 for none.
    Q_INVOKABLE quint64 controlId(const QString& deviceInternalId, const QString& controlInternalId) const;

public slots:
    void start() override;
    void stop() override;
    void insteonInitialized(bool success);
    void saveState(QByteArray data);
    void nodeInitialized(InsteonDevicePtr device);
    void nodeFailed(InsteonDevicePtr device);
    void setControlValue(quint64 deviceId, quint64 controlId, QString value, QString sender);
    void setDeviceStatus(quint64 deviceId, Nortavex::Device::Status status);
    void onCommandReceived(InsteonCommand command);
    // While the modem cannot be reached every device of the component shows a hardware error;
    // afterwards each gets back the status it had.
    void onHardwareErrorChanged(bool error);

signals:
    void transmitPlmMessage(quint64 id, QByteArray plmMessage);
    void createDevices(Nortavex::ComponentPtr component);
    void deleteDevice(quint64 id);
    void updateConfig(Nortavex::DMObject::Type type, quint64 id, QString config, QString sender);

private:
    InsteonIntelligence* m_intelligence;
    PLM m_plm;
    QHash<quint64, Nortavex::Device::Status> m_statusBeforeError;
};
