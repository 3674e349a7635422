#pragma once

#include "zandor/izandoraction.h"

#include <QObject>

class IZandor6;
class IZandor6Private;

// Runs the node's Lua text and, on a boolean result, the node chosen for true or false.
class ScriptAction : public QObject, public IZandorAction
{
    Q_OBJECT

public:
    explicit ScriptAction(IZandor6* host);
    ~ScriptAction() override;

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;
    void initAction(Nortavex::Action* action, Nortavex::Target* target) override;
    int actionType() override;
    int actionSubType() override;
    QString name(int* nodeType) override;

private:
    IZandor6* m_host;
};
