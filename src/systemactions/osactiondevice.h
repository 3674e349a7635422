#pragma once

#include "audiomixer.h"

#include "zandor/izandordevice.h"

class SetVolumeAction;

// Device 2, "OS Actions": the set-volume action and the simple OS actions; in the back end also
// the audio mixer with its events and the folder watcher of the Lua state.
class OsActionDevice : public IZandorDevice
{
    Q_OBJECT
public:
    static constexpr quint64 DeviceId = 2;
    static constexpr quint64 DeviceListMessage = 1;

    explicit OsActionDevice(QObject* parent = nullptr);
    ~OsActionDevice() override;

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

    Nortavex::IAudioMixer* mixer() const { return m_mixer; }

public slots:
    void inbound(quint64 id, quint64 msgId, QByteArray message) override;
    void emitDevices();
    void onDefaultAudioDeviceChanged(QString id);
    void onMasterChanged(QString id, int volume);
    void onMuteChanged(QString id, bool muted);

private:
    bool m_initialized = false;
    IZandor6* m_host = nullptr;
    int m_luaBinderHandle = -1;
    QList<QSharedPointer<IZandorAction>> m_actionList;
    Nortavex::IAudioMixer* m_mixer = nullptr;
    SetVolumeAction* m_setVolumeAction = nullptr;
};
