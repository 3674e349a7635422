#pragma once

#include "zandor/izandoraction.h"

#include <QObject>

class IZandor6;

// "Window/SendMessage" (three fields) and "Window/SendMessage [legacy]" (one tab-separated field):
// sends or posts a message to every window of the target, here or in the target's session.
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

private:
    int m_mode;
    IZandor6* m_host;
};
