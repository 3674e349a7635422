#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

// One audio device as the back end reports it to the front end's editor.
struct rAudioDevice {
    QString id;
    QString name;
    int channels = 0;
    bool playback = false;
};
typedef QList<rAudioDevice> AudioDeviceList;

namespace Nortavex
{

// One audio device of a mixer; levels are whole percent 0..100, every bool result is success.
class IAudioDevice : public QObject
{
    Q_OBJECT
public:
    explicit IAudioDevice(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    virtual QString id() = 0;
    virtual QString name() = 0;
    virtual int channelCount() = 0;
    virtual bool getMute(bool* muted) = 0;
    virtual bool setMute(bool mute) = 0;
    virtual bool setMaster(int level) = 0;
    virtual bool getMaster(int* level) = 0;
    virtual bool setChannel(int channel, int level) = 0;
    virtual bool getChannel(int channel, int* level) = 0;
    // 0 default, 1 communications, 2 multimedia.
    virtual bool setDefault(int role) = 0;
    virtual bool isPlayback() = 0;
    virtual bool isRecording() = 0;

signals:
    void masterChanged(QString id, int volume);
    void muteChanged(QString id, bool muted);
};

// The machine's audio devices, its children, with their arrivals, removals and changes.
class IAudioMixer : public QObject
{
    Q_OBJECT
public:
    explicit IAudioMixer(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    virtual bool enumerate() = 0;
    virtual IAudioDevice* device(const QString& id) = 0;

signals:
    void deviceArrived(QString id);
    void deviceRemoved(QString id);
    void defaultAudioDeviceChanged(QString id);
    void masterChanged(QString id, int volume);
    void muteChanged(QString id, bool muted);
};

} // namespace Nortavex

Q_DECLARE_METATYPE(rAudioDevice)
Q_DECLARE_METATYPE(AudioDeviceList)
