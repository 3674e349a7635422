#include "testcollection.h"

#include <QVariantMap>

namespace ZandorTestPlugin
{

TestCollection::TestCollection(quint64 pluginId, QObject* parent)
    : Nortavex::DeviceCollection(pluginId, parent)
{
}

TestCollection::~TestCollection() = default;

void TestCollection::onChangeControlValueRequest(quint64 controlId, QString value, QString sender)
{
    m_received << QVariantMap { { QStringLiteral("controlId"), controlId },
        { QStringLiteral("value"), value }, { QStringLiteral("sender"), sender } };
    // A plain control echoes the request as its hardware value.
    Nortavex::DeviceCollection::onChangeControlValueRequest(controlId, value, sender);
}

} // namespace ZandorTestPlugin
