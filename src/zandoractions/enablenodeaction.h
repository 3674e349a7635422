#pragma once

#include "zandor/izandoraction.h"

#include <QObject>

class IZandor6;
class IZandor6Private;

// Enables or disables one node of the tree.
class EnableNodeAction : public QObject, public IZandorAction
{
    Q_OBJECT

public:
    explicit EnableNodeAction(IZandor6* host, bool enable);
    ~EnableNodeAction() override;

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
    bool m_enable;
};
