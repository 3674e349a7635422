#pragma once

#include "zandor/izandoraction.h"

#include <QObject>

class IZandor6;

// "Flow Control/Window Exists" (13), "Checkbox Checked" (16) and "Window Is Foreground" (17):
// tests the target's windows and runs the first referenced node when the test holds, the second
// when it does not, and neither (with a Log row) when a program did not answer in time. A target
// naming a session is tested by that session's front end.
class WindowConditionalAction : public QObject, public IZandorAction
{
    Q_OBJECT

public:
    // How long a window may take to tell its check state.
    static constexpr unsigned CheckStateWaitMs = 500;

    WindowConditionalAction(int subType, IZandor6* host, QObject* parent = nullptr);

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    void frontEndTriggerCommand(QSharedPointer<Nortavex::CommandNode> node,
        QSharedPointer<Nortavex::Event> event, const QString& session, const QByteArray& payload) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;
    void initAction(Nortavex::Action* action, Nortavex::Target* target) override;
    int actionType() override;
    int actionSubType() override;
    QString name(int* nodeType) override;

    // Runs the node the test chooses; its result.
    int evaluate(QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event);

private:
    IZandor6* m_host;
    int m_subType;
};
