#include "fileexistsaction.h"

#include "fileexistsframe.h"
#include "shared/action.h"
#include "shared/commandnode.h"
#include "shared/event.h"
#include "zandor/izandor6.h"

#include <QFileInfo>

FileExistsAction::FileExistsAction(IZandor6* host)
    : CoreAction(host, 30)
{
}

FileExistsAction::~FileExistsAction() = default;

IZandorAction::Return FileExistsAction::triggerCommand(
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    if (!m_host || !node)
        return Continue;
    Nortavex::Action* action = node->action();
    const QString path = action->sValue1();
    if (path.isEmpty()) {
        m_host->log(IZandor6::Error, QStringLiteral("Zandor Actions / File Exists"),
            QStringLiteral("No filename defined"), node);
        return Continue;
    }
    // Used as given: relative to the working directory, no expansion.
    if (QFileInfo::exists(path))
        return Return(m_host->triggerNode(action->fileGUID1(), action->lValue1(), event, nullptr));
    return Return(m_host->triggerNode(action->fileGUID2(), action->lValue2(), event, nullptr));
}

QWidget* FileExistsAction::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    auto command = nodeAs<Nortavex::CommandNode>(node, "FileExistsAction::createUI / not a command node.");
    if (!command)
        return nullptr;
    return new FileExistsFrame(m_host, command, parent);
}

QString FileExistsAction::displayName() const
{
    return tr("Zandor/File Exists");
}
