#pragma once

#include "zandor/izandoraction.h"

#include <QObject>

class IZandor6;
class IZandor6Private;

// Returns from the current node list.
class ExplicitReturnAction : public QObject, public IZandorAction
{
    Q_OBJECT

public:
    ExplicitReturnAction();
    ~ExplicitReturnAction() override;

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;
    void initAction(Nortavex::Action* action, Nortavex::Target* target) override;
    int actionType() override;
    int actionSubType() override;
    QString name(int* nodeType) override;
};
