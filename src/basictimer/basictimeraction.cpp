#include "basictimeraction.h"

#include "basictimerwidget.h"
#include "shared/action.h"
#include "shared/commandnode.h"
#include "zandor/izandor6.h"

#include "basictimerlogging.h"
#include <QDebug>

BasicTimerAction::BasicTimerAction(IZandor6* host, BasicTimer::WorkerTable* workerTable)
    : m_host(host)
    , m_workerTable(workerTable)
{
}

BasicTimerAction::~BasicTimerAction() = default;

QWidget* BasicTimerAction::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    auto command = qSharedPointerDynamicCast<Nortavex::CommandNode>(node);
    if (!command) {
        qCDebug(lcBasicTimer) << "BasicTimerStart::showUI / not a command node.";
        return nullptr;
    }
    auto* widget = new BasicTimerWidget(m_host, command, parent);
    connect(this, SIGNAL(workerIdList(QStringList)), widget, SLOT(onWorkerIdList(QStringList)));
    connect(widget, SIGNAL(requestWorkerIdList()), this, SIGNAL(requestWorkerIdList()));
    emit requestWorkerIdList();
    return widget;
}

int BasicTimerAction::actionType()
{
    return int(BasicTimer::DeviceId);
}

void BasicTimerAction::onWorkerIdList(QStringList workers)
{
    emit workerIdList(workers);
}

QString BasicTimerAction::timerId(const QSharedPointer<Nortavex::CommandNode>& node)
{
    return node->action()->iValue2().trimmed();
}

void BasicTimerAction::logUnknownId(const QString& text, const QSharedPointer<Nortavex::CommandNode>& node)
{
    m_host->log(IZandor6::Error, QStringLiteral("BasicTimer"), text, node);
}
