#pragma once

#include "zandor/izandordevice.h"

#include <QScriptEngine>
#include <QScriptValue>
#include <QStringList>

class QScriptEngineDebugger;

// The front-end half of a script plug-in: a QtScript program whose constructed object supplies
// the actions, the configuration widget and the messages to the back-end half.
class FrontEndScriptDevice : public IZandorDevice
{
    Q_OBJECT
    Q_PROPERTY(qulonglong id READ scriptId CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(bool initialized READ initialized NOTIFY initializedChanged)

public:
    FrontEndScriptDevice(IZandor6* host, const QString& frontEndScriptName, const QStringList& includes,
        quint64 id, const QString& name, const QString& description);
    ~FrontEndScriptDevice() override;

    QString name() override;
    QString description() override;
    quint64 id() override;
    bool init(IZandor6* host) override;
    bool initialized() override;
    Q_CLASSINFO("com.nortavex.IPlainEventMatch/6.0", "true")
    bool matchEvent(quint64 deviceId, const QString& a, const QString& b) override;
    QList<QSharedPointer<IZandorAction>> actions() override;
    IZandorComponentManager* componentManager() override;
    void start() override;
    void stop() override;
    void deinit() override;
    bool hasConfig() override;
    QWidget* config(QWidget* parent) override;

    bool run(const QString& fileName, QScriptValue* result);
    QScriptEngine* engine() { return &m_engine; }
    IZandor6* host() const { return m_host; }
    // Whether a script debugger watches the engine (off with ZANDOR6_NO_SCRIPT_DEBUGGER).
    bool hasDebugger() const { return m_debugger != nullptr; }
    QScriptEngineDebugger* debugger() const { return m_debugger; }

public slots:
    void inbound(quint64 id, quint64 msgId, QByteArray message) override;
    void sendOutbound(qulonglong id, qulonglong msgId, QString message);

signals:
    void initializedChanged();

private:
    qulonglong scriptId() const { return m_id; }

    bool m_initialized = false;
    bool m_running = false;
    IZandor6* m_host;
    QString m_frontEndScriptName;
    QStringList m_includes;
    quint64 m_id;
    QString m_name;
    QString m_description;
    QList<QSharedPointer<IZandorAction>> m_actions;
    QScriptEngine m_engine;
    QScriptValue m_object;
    IZandorComponentManager* m_componentManager = nullptr;
    QScriptEngineDebugger* m_debugger = nullptr;
};
