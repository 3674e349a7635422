#pragma once

#include "zandor/izandoraction.h"

#include <QObject>

class IZandor6;
class UirtlinkDriver;

// "Uirtlink/Send": sends the node's code through the transceiver, on a zone or on all.
class UirtlinkSendAction : public QObject, public IZandorAction
{
    Q_OBJECT
public:
    UirtlinkSendAction(UirtlinkDriver* driver, IZandor6* host);

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;
    void initAction(Nortavex::Action* action, Nortavex::Target* target) override;
    int actionType() override;
    int actionSubType() override;
    QString name(int* nodeType) override;

    // A zone 1-3 puts its prefix before the code; any other zone sends on all outputs.
    static QString zoned(const QString& code, int zone);

private:
    UirtlinkDriver* m_driver;
    IZandor6* m_host;
};
