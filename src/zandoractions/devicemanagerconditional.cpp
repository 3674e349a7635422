#include "devicemanagerconditional.h"

#include "devicemanagerconditionalwidget.h"
#include "hostprivate.h"
#include "shared/action.h"
#include "shared/conditionalnode.h"
#include "shared/devicemanagerstorage.h"
#include "zandoractionslogging.h"

DeviceManagerConditional::DeviceManagerConditional(IZandor6* host)
    : CoreAction(host, 54, ConditionKind, true)
{
}

DeviceManagerConditional::~DeviceManagerConditional() = default;

bool DeviceManagerConditional::testConditional(
    QSharedPointer<Nortavex::ConditionalNode> node, QSharedPointer<Nortavex::Event> event)
{
    Q_UNUSED(event)
    Nortavex::DeviceManagerStorage* storage = m_private ? m_private->deviceManagerStorage() : nullptr;
    if (!storage || !node) {
        qCDebug(lcZandorActions) << "DeviceManagerConditional::testConditional / dmStorage is 0, aborting.";
        return false;
    }
    Nortavex::Action* action = node->action();
    const QString target = action->iValue1();
    quint64 id = 0;
    if (target.contains(QLatin1String("///"))) {
        QList<quint64> ids;
        if (!storage->getControlIdsByPath(target, ids)) {
            qCDebug(lcZandorActions) << "DeviceManagerConditional::testConditional / error";
            return false;
        }
        if (ids.isEmpty()) {
            qCDebug(lcZandorActions) << "DeviceManagerConditional::testConditional / Could not find control.";
            return false;
        }
        id = ids.first();
    } else {
        id = target.toULongLong();
    }
    const int code = action->iValue2().toInt();
    const int mask = action->iValue3().toInt();
    const QString expected = action->sValue1();
    auto notFound = [this, &node] {
        m_host->log(IZandor6::Error, tr("Device Manager Conditional"), tr("Could not find control"), node);
        return false;
    };
    if (mask != 0 && mask != 7) {
        Nortavex::Device::Status status = Nortavex::Device::UNKNOWN;
        if (!storage->getDeviceStatusOfControl(id, status))
            return notFound();
        const bool accepted = (status == Nortavex::Device::UNKNOWN && (mask & 1))
            || (status == Nortavex::Device::OK && (mask & 2))
            || (status == Nortavex::Device::ERROR && (mask & 4));
        if (!accepted)
            return false;
    }
    QString current;
    if (!storage->getControlValue(id, current))
        return notFound();
    switch (code) {
    case 1:
        return current == expected;
    case 2:
        return current != expected;
    case 3:
        return current.toInt() == expected.toInt();
    case 4:
        return current.toInt() != expected.toInt();
    case 5:
        return current.toInt() > expected.toInt();
    case 6:
        return current.toInt() < expected.toInt();
    case 10:
        return true;
    default:
        qCDebug(lcZandorActions) << "DeviceManagerConditional::testConditional / unknown op.";
        return false;
    }
}

QWidget* DeviceManagerConditional::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    auto conditional = nodeAs<Nortavex::ConditionalNode>(
        node, "DeviceManagerConditional::createUI / could not take the node as a conditional node.");
    if (!conditional)
        return nullptr;
    return new DeviceManagerConditionalWidget(conditional, m_private, parent);
}

QString DeviceManagerConditional::displayName() const
{
    return tr("Device Manager");
}
