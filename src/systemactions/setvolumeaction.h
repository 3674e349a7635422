#pragma once

#include "audiomixer.h"

#include "zandor/izandoraction.h"

#include <QObject>

class IZandor6;

// "Volume Controls/Set Volume": levels, mute and the default device of one audio device.
class SetVolumeAction : public QObject, public IZandorAction
{
    Q_OBJECT
public:
    SetVolumeAction(Nortavex::IAudioMixer* mixer, IZandor6* host);

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;
    void initAction(Nortavex::Action* action, Nortavex::Target* target) override;
    int actionType() override { return 30; }
    int actionSubType() override { return 1; }
    QString name(int* nodeType) override;

    void setDevices(const AudioDeviceList& devices);
    AudioDeviceList devices() const { return m_devices; }

private:
    bool readLevel(Nortavex::IAudioDevice* device, const QString& control, int* level);
    bool writeLevel(Nortavex::IAudioDevice* device, const QString& control, int level);

    Nortavex::IAudioMixer* m_mixer;
    IZandor6* m_host;
    AudioDeviceList m_devices;
};
