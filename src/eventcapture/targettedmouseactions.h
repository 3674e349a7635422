#pragma once

#include "zandor/izandoraction.h"

#include <QObject>

class IZandor6;

// Clicks a mouse button into every window of the node's target at a point relative to that
// window, by posted button messages only (the real pointer does not move). A target that names a
// session is clicked by that session's front end.
class TargettedMouseActions : public QObject, public IZandorAction
{
    Q_OBJECT

public:
    // The values are the action sub-types; each key makes one action of the device.
    enum TMAType {
        LeftClick = 3,
        RightClick = 4,
        LeftDblClick = 5,
        RightDblClick = 6,
        MiddleClick = 11,
        MiddleDblClick = 12,
    };
    Q_ENUM(TMAType)

    TargettedMouseActions(TMAType type, IZandor6* host);

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    void frontEndTriggerCommand(QSharedPointer<Nortavex::CommandNode> node,
        QSharedPointer<Nortavex::Event> event, const QString& session, const QByteArray& payload) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;
    void initAction(Nortavex::Action* action, Nortavex::Target* target) override;
    int actionType() override;
    int actionSubType() override;
    QString name(int* nodeType) override;

    void clickTarget(QSharedPointer<Nortavex::CommandNode> node);

private:
    TMAType m_type;
    IZandor6* m_host;
};
