#include "shared/eventmodel.h"

#include "shared/pluginmanager.h"
#include "shared/streamhelpers.h"

#include <QMimeData>
#include <QSet>

EventModelEvent::EventModelEvent(quint64 device, const QString& eventString, int modifier, QObject* parent)
    : QObject(parent)
    , m_device(device)
    , m_eventString(eventString)
    , m_modifier(modifier)
{
}

EventModel::EventModel(PluginManager* plugins, bool learnLive, QObject* parent)
    : QAbstractItemModel(parent)
    , m_plugins(plugins)
    , m_learnLive(learnLive)
{
}

EventModel::~EventModel()
{
    qDeleteAll(m_events);
}

int EventModel::find(quint64 deviceId, const QString& event, int modifier) const
{
    for (int i = 0; i < m_events.size(); ++i) {
        const EventModelEvent* e = m_events.at(i);
        if (e->device() == deviceId && e->modifier() == modifier && e->eventString() == event)
            return i;
    }
    return -1;
}

void EventModel::add(quint64 deviceId, const QString& event, int modifier, int count)
{
    Q_UNUSED(count)
    if (find(deviceId, event, modifier) >= 0)
        return;
    const int row = m_events.size();
    beginInsertRows(QModelIndex(), row, row);
    // Owned by the model too, so that rows removed but not yet deleted go with it.
    m_events.append(new EventModelEvent(deviceId, event, modifier, this));
    endInsertRows();
}

void EventModel::remove(quint64 deviceId, const QString& event, int modifier)
{
    const int row = find(deviceId, event, modifier);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    // Views may still hold the pointer until the removal is processed.
    m_events.takeAt(row)->deleteLater();
    endRemoveRows();
}

void EventModel::clear()
{
    beginResetModel();
    for (EventModelEvent* e : qAsConst(m_events))
        e->deleteLater();
    m_events.clear();
    endResetModel();
}

void EventModel::eventSlot(int device, QString event, int modifier, QStringList payloads)
{
    Q_UNUSED(payloads)
    if (m_learnLive)
        add(quint64(qint64(device)), event, modifier, 0);
}

QModelIndex EventModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || column != 0 || row < 0 || row >= m_events.size())
        return QModelIndex();
    return createIndex(row, column, m_events.at(row));
}

QModelIndex EventModel::parent(const QModelIndex& child) const
{
    Q_UNUSED(child)
    return QModelIndex();
}

int EventModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_events.size();
}

int EventModel::columnCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent)
    return 1;
}

QVariant EventModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_events.size())
        return QVariant();
    const EventModelEvent* e = m_events.at(index.row());
    if (role == Qt::DisplayRole)
        return e->eventString();
    if (role == Qt::ToolTipRole) {
        QString source = QString::number(e->device());
        if (m_plugins) {
            if (auto device = m_plugins->device(e->device(), false))
                source = device->name();
        }
        return tr("%1 (modifier %2)").arg(source).arg(e->modifier());
    }
    return QVariant();
}

QVariant EventModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return tr("Events");
    return QVariant();
}

Qt::ItemFlags EventModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList EventModel::mimeTypes() const
{
    return QStringList { mimeType() };
}

QMimeData* EventModel::mimeData(const QModelIndexList& indexes) const
{
    // Triples of strings (device, event, modifier), the format the log window drags too.
    QByteArray bytes;
    {
        auto stream = Nortavex::makeStream(bytes, QIODevice::WriteOnly);
        QSet<int> written;
        for (const QModelIndex& index : indexes) {
            if (!index.isValid() || index.row() >= m_events.size() || written.contains(index.row()))
                continue;
            written.insert(index.row());
            const EventModelEvent* e = m_events.at(index.row());
            *stream << QString::number(e->device()) << e->eventString() << QString::number(e->modifier());
        }
    }
    auto* mime = new QMimeData;
    mime->setData(mimeType(), bytes);
    return mime;
}
