#pragma once

#include "insteondevice.h"
#include "shared/failurereport.h"

#include <QObject>
#include <QPointer>
#include <QWeakPointer>

class PLM;
class InsteonIntelligence;

// Brings one device to the point where the device manager can use it: engine version, identity
// and name known, and (when its profile asks for it) answering. A step that fails is tried again
// after a pause that doubles while the device stays silent; the device counts as failed after a
// few tries in a row, and is still asked now and then until it answers. It lives as a child of
// its device, so it goes with it.
class InsteonNodeMinder : public QObject
{
    Q_OBJECT
public:
    InsteonNodeMinder(PLM* plm, InsteonIntelligence* intelligence, InsteonDevicePtr device);

    int state() const { return m_state; }
    void initializeWorker();

    // Starts a minder for a device that has none among its direct children yet.
    static void mind(PLM* plm, InsteonIntelligence* intelligence, InsteonDevicePtr device);

    // An exchange with the device found it silent while the modem was fine. A device already
    // brought up is then silent as a new one would be: told once, and asked now and then until
    // it answers.
    void exchangeFailed();
    // The device sent something: it is there.
    void answered();
    // The device answered with a NAK: it is there but refuses; told once, asked less and less.
    void refused();

signals:
    void initialized(InsteonDevicePtr device);
    void failed(InsteonDevicePtr device);
    // The device stopped answering, or answers again; once per change.
    void answeringChanged(InsteonDevicePtr device, bool answering);

private:
    void nextState();
    void retryState();
    void getEngineWorker();
    void getIdWorker();
    // Reports the device silent; true when that is news.
    bool reportSilent(const InsteonDevicePtr& device);
    void scheduleProbe();
    void probe();

    QPointer<PLM> m_plm;
    InsteonIntelligence* m_intelligence;
    QWeakPointer<InsteonDevice> m_device;
    int m_state = 0;
    int m_retries = 0;
    Nortavex::FailureReport m_silence;
    bool m_failedTold = false;
    bool m_refusing = false;
    // A pending probe of a silent device that was up; a newer schedule or an answer drops it.
    quint64 m_probeGeneration = 0;
    bool m_probePending = false;
};
