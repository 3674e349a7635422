#pragma once

#include "zandor/izandoraction.h"

#include <QObject>

class IZandor6;
class IZandor6Private;

// Resets the state counters of every node.
class ResetAllStatesActions : public QObject, public IZandorAction
{
    Q_OBJECT

public:
    explicit ResetAllStatesActions(IZandor6* host);
    ~ResetAllStatesActions() override;

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;
    void initAction(Nortavex::Action* action, Nortavex::Target* target) override;
    int actionType() override;
    int actionSubType() override;
    QString name(int* nodeType) override;

private:
    IZandor6* m_host;
    IZandor6Private* m_private;
};
