#pragma once

#include "zandor/izandoraction.h"

#include <QObject>

class IZandor6;
class X10serialPluginDevice;

// The eight X10 command actions (sub-types 1-8) of the X10 serial plug-in.
class X10serialction : public QObject, public IZandorAction
{
    Q_OBJECT
public:
    X10serialction(IZandor6* host, X10serialPluginDevice* device, int subType);

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;
    void initAction(Nortavex::Action* action, Nortavex::Target* target) override;
    int actionType() override;
    int actionSubType() override;
    QString name(int* nodeType) override;

    X10serialPluginDevice* device() const { return m_device; }

private:
    IZandor6* m_host;
    X10serialPluginDevice* m_device;
    int m_subType;
};
