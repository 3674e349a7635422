#pragma once

#include "zandor/izandoraction.h"

#include <QObject>

class IZandor6;
class IZandor6Private;

// Runs another node with the same event and hands its result on.
class GotoAction : public QObject, public IZandorAction
{
    Q_OBJECT

public:
    explicit GotoAction(IZandor6* host);
    ~GotoAction() override;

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
