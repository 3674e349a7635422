#include "meshlink/handler/configurationhandler.h"
#include "meshlink/logging.h"

#include "meshlink/commandClass/configuration.h"
#include "meshlink/commandclasses.h"
#include "meshlink/node.h"

#include <QDebug>
#include <QPointer>

namespace Meshlink
{

ConfigurationHandler::ConfigurationHandler(QWeakPointer<Node> node)
    : ICommandClassHandler(node)
{
}

void ConfigurationHandler::set(quint8 parameter, qint32 value, quint8 size, bool useDefault)
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    queueCommand(n->nodeId(), n->endPointId(),
        CommandClass::Configuration::set(parameter, value, size, useDefault), true, [](bool ok) {
            if (ok)
                qCDebug(lcMeshlink).noquote() << QStringLiteral("Configuration::set / Succesfull.");
        });
}

void ConfigurationHandler::get(quint8 parameter)
{
    const QSharedPointer<Node> n = node();
    if (!n)
        return;
    if (!n->isAwake()) {
        qCDebug(lcMeshlink).noquote() << QStringLiteral("Configuration::get / node not awake. ")
                                      << int(n->nodeId()) << int(n->endPointId());
        return;
    }
    QPointer<ConfigurationHandler> self(this);
    queueCommandEx(
        n->nodeId(), n->endPointId(), CommandClass::Configuration::get(parameter),
        CommandClassId::Configuration, 0x06,
        [self](bool ok, const QByteArray& reply) {
            quint8 param = 0;
            qint32 value = 0;
            if (ok && self && CommandClass::Configuration::parseReport(reply, param, value))
                emit self->onGetValue(param, quint32(value));
        },
        5, -1);
}

bool ConfigurationHandler::onCommand(CommandPtr command)
{
    quint8 param = 0;
    qint32 value = 0;
    if (!command || !CommandClass::Configuration::parseReport(command->data(), param, value))
        return false;
    emit onGetValue(param, quint32(value));
    return true;
}

} // namespace Meshlink
