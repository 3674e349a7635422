#pragma once

#include "insteondevice.h"

#include <QObject>
#include <QPointer>
#include <QWeakPointer>

class PLM;
class InsteonIntelligence;

// Brings one device to the point where the device manager can use it: engine version, identity
// and name known, and (when its profile asks for it) answering. Each step is retried a few times.
// It lives as a child of its device, so it goes with it.
class InsteonNodeMinder : public QObject
{
    Q_OBJECT
public:
    InsteonNodeMinder(PLM* plm, InsteonIntelligence* intelligence, InsteonDevicePtr device);

    int state() const { return m_state; }
    void initializeWorker();

    // Starts a minder for a device that has none among its direct children yet.
    static void mind(PLM* plm, InsteonIntelligence* intelligence, InsteonDevicePtr device);

signals:
    void initialized(InsteonDevicePtr device);
    void failed(InsteonDevicePtr device);

private:
    void nextState();
    void retryState();
    void getEngineWorker();
    void getIdWorker();

    QPointer<PLM> m_plm;
    InsteonIntelligence* m_intelligence;
    QWeakPointer<InsteonDevice> m_device;
    int m_state = 0;
    int m_retries = 0;
};
