#include "shared/eventmodel.h"

#include "shared/pluginmanager.h"
#include "shared/registeredevents.h"
#include "shared/streamhelpers.h"

#include <QMimeData>
#include <QSet>
#include <QVector>

#include <algorithm>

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
    , m_maxEvents(Nortavex::RegisteredEvents::DefaultLimit)
{
}

EventModel::~EventModel()
{
    qDeleteAll(m_events);
    qDeleteAll(m_retired);
}

int EventModel::hardLimit() const
{
    // Room for the new kinds that arrive live before the back end's removals for them do.
    return m_maxEvents + m_maxEvents / 4 + 100;
}

void EventModel::setMaxEvents(int maxEvents)
{
    m_maxEvents = qMax(1, maxEvents);
    trimToHardLimit();
    checkFull();
}

void EventModel::checkFull()
{
    const bool full = isFull();
    if (full == m_full)
        return;
    m_full = full;
    emit fullChanged(full);
}

bool EventModel::contains(quint64 deviceId, const QString& event, int modifier) const
{
    return m_index.contains(Key { deviceId, modifier, event });
}

int EventModel::rowOf(const EventModelEvent* event) const
{
    // Rows are in rising order of their numbers.
    int low = 0;
    int high = m_events.size() - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const quint64 order = m_events.at(middle)->m_order;
        if (order == event->m_order)
            return middle;
        if (order < event->m_order)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}

EventModelEvent* EventModel::make(quint64 deviceId, const QString& event, int modifier)
{
    // Without a parent: the model owns its rows through its lists (a parent's list of children
    // would make every removal a search).
    auto* e = new EventModelEvent(deviceId, event, modifier, nullptr);
    e->m_order = m_nextOrder++;
    m_index.insert(Key { deviceId, modifier, event }, e);
    return e;
}

void EventModel::add(quint64 deviceId, const QString& event, int modifier, int count)
{
    Q_UNUSED(count)
    if (contains(deviceId, event, modifier))
        return;
    const int row = m_events.size();
    beginInsertRows(QModelIndex(), row, row);
    m_events.append(make(deviceId, event, modifier));
    endInsertRows();
    trimToHardLimit();
    checkFull();
}

void EventModel::addAll(const QList<Kind>& kinds)
{
    QList<EventModelEvent*> fresh;
    for (const Kind& kind : kinds) {
        if (!contains(kind.device, kind.eventString, kind.modifier))
            fresh.append(make(kind.device, kind.eventString, kind.modifier));
    }
    if (fresh.isEmpty())
        return;
    const int first = m_events.size();
    beginInsertRows(QModelIndex(), first, first + fresh.size() - 1);
    m_events.append(fresh);
    endInsertRows();
    trimToHardLimit();
    checkFull();
}

void EventModel::setAll(const QList<Kind>& kinds)
{
    beginResetModel();
    for (EventModelEvent* e : qAsConst(m_events))
        retire(e);
    m_events.clear();
    m_index.clear();
    m_events.reserve(kinds.size());
    m_index.reserve(kinds.size());
    for (const Kind& kind : kinds) {
        if (!contains(kind.device, kind.eventString, kind.modifier))
            m_events.append(make(kind.device, kind.eventString, kind.modifier));
    }
    // The back end's list is at most its limit: one longer than the limit known here comes from
    // a back end whose settings have not arrived yet, and is taken whole.
    m_maxEvents = qMax(m_maxEvents, m_events.size());
    endResetModel();
    checkFull();
}

void EventModel::remove(quint64 deviceId, const QString& event, int modifier)
{
    EventModelEvent* e = m_index.value(Key { deviceId, modifier, event });
    if (!e)
        return;
    const int row = rowOf(e);
    removeRange(row, row);
    checkFull();
}

void EventModel::removeAll(const QList<Kind>& kinds)
{
    QVector<int> rows;
    for (const Kind& kind : kinds) {
        if (EventModelEvent* e = m_index.value(Key { kind.device, kind.modifier, kind.eventString }))
            rows.append(rowOf(e));
    }
    if (rows.isEmpty())
        return;
    // From the last row back, each run of neighbours in one removal: the back end drops its
    // oldest kinds, which are one run at the top.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    int last = rows.size() - 1;
    while (last >= 0) {
        int first = last;
        while (first > 0 && rows.at(first - 1) == rows.at(first) - 1)
            --first;
        removeRange(rows.at(first), rows.at(last));
        last = first - 1;
    }
    checkFull();
}

void EventModel::removeRange(int first, int last)
{
    if (first < 0 || last < first || last >= m_events.size())
        return;
    beginRemoveRows(QModelIndex(), first, last);
    for (int i = first; i <= last; ++i) {
        EventModelEvent* e = m_events.at(i);
        m_index.remove(Key { e->device(), e->modifier(), e->eventString() });
        retire(e);
    }
    m_events.erase(m_events.begin() + first, m_events.begin() + last + 1);
    endRemoveRows();
}

void EventModel::trimToHardLimit()
{
    const int excess = m_events.size() - hardLimit();
    if (excess > 0)
        removeRange(0, excess - 1);
}

void EventModel::clear()
{
    beginResetModel();
    for (EventModelEvent* e : qAsConst(m_events))
        retire(e);
    m_events.clear();
    m_index.clear();
    endResetModel();
    checkFull();
}

void EventModel::retire(EventModelEvent* event)
{
    // Views may still hold the pointer until the removal is processed.
    m_retired.append(event);
    if (m_purgeQueued)
        return;
    m_purgeQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { purgeRetired(); }, Qt::QueuedConnection);
}

void EventModel::purgeRetired()
{
    m_purgeQueued = false;
    const QList<EventModelEvent*> retired = m_retired;
    m_retired.clear();
    qDeleteAll(retired);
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
