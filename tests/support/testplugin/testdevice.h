#pragma once

#include <QPointer>

#include "zandor/ieventmatchkey.h"
#include "zandor/iplaineventmatch.h"
#include "zandor/izandor6.h"
#include "zandor/izandordevice.h"

namespace ZandorTestPlugin
{

class TestComponentManager;

// The test plug-in's one device. Its halves speak a tiny protocol over the plug-in channel:
// a ping that the back-end half answers with the same bytes, and a request that makes the
// back-end half raise an event. In the back end it adds the Lua library "testplugin".
// Its events compare by plain text equality unless foldCase is set (before its first event),
// which makes it a device that compares texts its own way: without regard to case, offering the
// case-folded text as the key of its texts unless matchKey is cleared (then asked per node).
class TestDevice : public IZandorDevice, public IPlainEventMatch, public IEventMatchKey
{
    Q_OBJECT
    Q_PROPERTY(bool backEnd READ backEnd CONSTANT)
    Q_PROPERTY(int luaHandle READ luaHandle)
    Q_PROPERTY(bool foldCase MEMBER m_foldCase)
    Q_PROPERTY(bool matchKey MEMBER m_matchKey)
    // How often the host asked matchEvent.
    Q_PROPERTY(int matchEventCalls READ matchEventCalls)
    // Whether the next settings pages close by deleting themselves.
    Q_PROPERTY(bool pageDeletesOnClose MEMBER m_pageDeletesOnClose)
public:
    static constexpr quint64 DeviceId = 9001;
    // Fault: its handling throws, as a decoder that trusted a hostile count would.
    enum MessageId : quint64 { Ping = 1, Pong = 2, RaiseEvent = 3, Fault = 4 };

    explicit TestDevice(bool backEnd);
    ~TestDevice() override;

    bool backEnd() const { return m_backEnd; }
    int luaHandle() const { return m_luaHandle; }
    int matchEventCalls() const { return m_matchEventCalls; }
    IZandor6* host() const { return m_host; }

    QString name() override;
    QString description() override;
    quint64 id() override { return DeviceId; }
    bool init(IZandor6* host) override;
    bool initialized() override { return m_initialized; }
    bool matchEvent(quint64 deviceId, const QString& a, const QString& b) override;
    QString eventMatchKey(const QString& text) const override;
    QList<QSharedPointer<IZandorAction>> actions() override { return m_actions; }
    IZandorComponentManager* componentManager() override;
    void start() override;
    void stop() override;
    void deinit() override;
    // The front-end half has a settings page.
    bool hasConfig() override { return !m_backEnd; }
    QWidget* config(QWidget* parent) override;
    void* queryInterface(const QString& iid, QObject* parent) override;

    // Called by the actions, so that tests see what ran through the device's signals.
    void reportCommand(quint64 nodeId, const QString& text);
    void reportFrontEndCommand(quint64 nodeId, const QString& session, const QByteArray& payload);
    void reportSuspended(quint64 nodeId, quint64 token) { emit commandSuspended(nodeId, token); }

    // What the settings page saved last.
    QString savedSetting() const { return m_savedSetting; }
    void saveSetting(const QString& text);

    Q_INVOKABLE void send(quint64 msgId, const QByteArray& bytes);
    Q_INVOKABLE void raiseEvent(const QString& eventString, const QStringList& payloads);
    Q_INVOKABLE void requestEvent(const QString& eventString, const QStringList& payloads);
    // Asks the host to add a component with one device holding one control of each kind.
    Q_INVOKABLE bool publishComponent(const QString& name);

public slots:
    void inbound(quint64 deviceId, quint64 msgId, QByteArray message) override;

signals:
    void received(quint64 msgId, QByteArray message);
    void commandTriggered(quint64 nodeId, QString text);
    void commandSuspended(quint64 nodeId, quint64 token);
    void frontEndTriggered(quint64 nodeId, QString session, QByteArray payload);
    void runningChanged(bool running);
    void settingsPageCreated(QWidget* page);
    void settingSaved(QString text);

private:
    void bindLua(lua_State* L, bool open);

    bool m_backEnd;
    IZandor6* m_host = nullptr;
    bool m_initialized = false;
    bool m_running = false;
    int m_luaHandle = 0;
    bool m_foldCase = false;
    bool m_matchKey = true;
    int m_matchEventCalls = 0;
    bool m_pageDeletesOnClose = false;
    QString m_savedSetting;
    QList<QSharedPointer<IZandorAction>> m_actions;
    QPointer<TestComponentManager> m_componentManager;
};

} // namespace ZandorTestPlugin
