#pragma once

#include "zandor/izandoraction.h"

#include <QDateTime>
#include <QMap>
#include <QObject>

class IZandor6;
class QTimer;

// "Window/Conditional": a window exists, or is in the foreground, optionally inverted. A target
// of another session is tested by that session's front end, which answers over the channel; the
// back end pings the front ends every 30 s to know which sessions are there.
class WinConditionalAction : public QObject, public IZandorAction
{
    Q_OBJECT

public:
    enum Kind { Request = 0, Reply = 1, Ping = 2, Pong = 3 };
    static constexpr int ReplyWaitMs = 2000;
    static constexpr qint64 SessionLifetimeSeconds = 65;

    explicit WinConditionalAction(IZandor6* host);
    ~WinConditionalAction() override;

    bool testConditional(
        QSharedPointer<Nortavex::ConditionalNode> node, QSharedPointer<Nortavex::Event> event) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;
    void initAction(Nortavex::Action* action, Nortavex::Target* target) override;
    int actionType() override;
    int actionSubType() override;
    QString name(int* nodeType) override;

    void inbound(quint64 deviceId, quint64 msgId, QByteArray message);
    static bool testAction(const Nortavex::Action* action, const Nortavex::Target* target);
    QStringList sessions() const { return m_sessions.keys(); }

signals:
    void outbound(quint64 id, quint64 msgId, QByteArray message);

public slots:
    void ping();
    void pong();

protected:
    // The clock that session ages are measured by.
    virtual QDateTime now() const;

private:
    void send(const QByteArray& message);

    IZandor6* m_host;
    bool m_answered = false;
    bool m_reply = false;
    QMap<QString, QDateTime> m_sessions;
    QTimer* m_timer = nullptr;
};
