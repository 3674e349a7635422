#pragma once

#include <QString>

#include "zandor/izandoraction.h"

#include <QObject>

class DesktopJobs;
class IZandor6;

namespace Nortavex
{
class Target;
}

// "Window/SendMessage" (three fields) and "Window/SendMessage [legacy]" (one tab-separated field):
// sends or posts a message to every window of the target, here or in the target's session. In
// the engine, a target that names a child control is found and told beside the engine, and the
// rest of the run waits for it.
class SendMessageAction : public QObject, public IZandorAction
{
    Q_OBJECT

public:
    enum Mode { Legacy = 1, Current = 2 };

    SendMessageAction(int mode, IZandor6* host);

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    void frontEndTriggerCommand(QSharedPointer<Nortavex::CommandNode> node,
        QSharedPointer<Nortavex::Event> event, const QString& session, const QByteArray& payload) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;
    void initAction(Nortavex::Action* action, Nortavex::Target* target) override;
    int actionType() override;
    int actionSubType() override;
    QString name(int* nodeType) override;

    void go(QSharedPointer<Nortavex::CommandNode> node, unsigned long msg, unsigned long wParam,
        unsigned long lParam, bool post);

    // What became of a message to the target's windows.
    struct Delivery {
        bool matched = false;
        // Why it did not reach them all (a program did not answer in time, a control did not take
        // a click); else empty.
        QString failure;
    };

    // Sends or posts to every window of the target, on any thread.
    static Delivery deliver(const Nortavex::Target* target, unsigned long msg, unsigned long wParam,
        unsigned long lParam, bool post);

private:
    // One log row for a message that did not arrive, or the debug line for no match.
    void report(const QSharedPointer<Nortavex::CommandNode>& node, const Nortavex::Target* target,
        const Delivery& delivery);

    int m_mode;
    IZandor6* m_host;
    DesktopJobs* m_jobs;
};
