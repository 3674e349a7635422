#pragma once

#include "basictimer.h"
#include "zandor/izandoraction.h"

#include <QObject>
#include <QStringList>

// What the Start and Stop commands share: the host, the device's worker table, the editor and
// the relay of the id list between editor and device.
class BasicTimerAction : public QObject, public IZandorAction
{
    Q_OBJECT

public:
    BasicTimerAction(IZandor6* host, BasicTimer::WorkerTable* workerTable);
    ~BasicTimerAction() override;

    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;
    int actionType() override;

signals:
    void requestWorkerIdList();
    void workerIdList(QStringList workers);

public slots:
    void onWorkerIdList(QStringList workers);

protected:
    // The id of a command: iValue2 without surrounding blanks.
    static QString timerId(const QSharedPointer<Nortavex::CommandNode>& node);
    // Logs "Could not find timer id %1" against the node.
    void logUnknownId(const QString& text, const QSharedPointer<Nortavex::CommandNode>& node);

    IZandor6* m_host;
    BasicTimer::WorkerTable* m_workerTable;
};
