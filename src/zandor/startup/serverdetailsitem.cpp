#include "serverdetailsitem.h"

ServerDetailsItem::ServerDetailsItem(QListWidget* parent)
    : QListWidgetItem(parent, itemType)
{
}

void ServerDetailsItem::setDetails(
    const QStringList& addresses, int port, bool secure, const QString& name, const QString& id)
{
    m_addresses = addresses;
    m_port = port;
    m_secure = secure;
    m_name = name;
    m_id = id;
    setText(name);
}
