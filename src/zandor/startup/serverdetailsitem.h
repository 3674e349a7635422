#pragma once

#include <QListWidgetItem>
#include <QStringList>

// One back end found on the local network, as an entry of the chooser's server list.
class ServerDetailsItem : public QListWidgetItem
{
public:
    static const int itemType = QListWidgetItem::UserType + 1;

    explicit ServerDetailsItem(QListWidget* parent = nullptr);

    void setDetails(
        const QStringList& addresses, int port, bool secure, const QString& name, const QString& id);

    QStringList addresses() const { return m_addresses; }
    int port() const { return m_port; }
    bool secure() const { return m_secure; }
    QString name() const { return m_name; }
    QString id() const { return m_id; }

private:
    QStringList m_addresses;
    int m_port = 0;
    bool m_secure = false;
    QString m_name;
    QString m_id;
};
