#pragma once

#include "shared/eventmodelevent.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>

class PluginManager;

// The events registered in the back end, one row each, as a palette from which events are
// dragged or double-clicked into the node tree. Each row's internal pointer is its
// EventModelEvent. With learnLive, every event the back end reports is added as it happens.
//
// The back end keeps its list to a limit (the least recently seen making room) and tells what it
// drops; the model is full at that limit. A kind is found by a hash, its row by halving, and
// lists are taken in one change each, so that a login's long list or a stream of new texts stays
// cheap.
class EventModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    static QString mimeType() { return QStringLiteral("application/events"); }

    EventModel(PluginManager* plugins, bool learnLive = true, QObject* parent = nullptr);
    ~EventModel() override;

    // Adds the event unless the same (device, event, modifier) is listed already; the last
    // argument is kept for the callers' sake.
    void add(quint64 deviceId, const QString& event, int modifier, int count = 0);
    void remove(quint64 deviceId, const QString& event, int modifier);
    void clear();

    // One kind of event, as lists of them are handed in.
    struct Kind {
        quint64 device;
        QString eventString;
        int modifier;
    };
    // The whole list at once (a login's), replacing what was shown.
    void setAll(const QList<Kind>& kinds);
    // Those not listed yet, appended in one insertion.
    void addAll(const QList<Kind>& kinds);
    void removeAll(const QList<Kind>& kinds);

    // The back end's limit: the model is full from there on. Live events may run a little past
    // it until the back end's removals arrive; far past it the oldest rows make room.
    void setMaxEvents(int maxEvents);
    int maxEvents() const { return m_maxEvents; }
    bool isFull() const { return m_events.size() >= m_maxEvents; }
    bool contains(quint64 deviceId, const QString& event, int modifier) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

public slots:
    void eventSlot(int device, QString event, int modifier, QStringList payloads);

signals:
    void fullChanged(bool full);

private:
    struct Key {
        quint64 device;
        int modifier;
        QString eventString;
        bool operator==(const Key& o) const
        {
            return device == o.device && modifier == o.modifier && eventString == o.eventString;
        }
    };
    friend uint qHash(const Key& key, uint seed)
    {
        return qHash(key.eventString, seed) ^ qHash(key.device, seed) ^ uint(key.modifier);
    }
    int rowOf(const EventModelEvent* event) const;
    int hardLimit() const;
    EventModelEvent* make(quint64 deviceId, const QString& event, int modifier);
    // Takes rows [first, last] off, their objects deleted when control returns to the loop.
    void removeRange(int first, int last);
    void trimToHardLimit();
    void retire(EventModelEvent* event);
    void purgeRetired();
    void checkFull();

    QPointer<PluginManager> m_plugins;
    bool m_learnLive;
    QList<EventModelEvent*> m_events;
    QHash<Key, EventModelEvent*> m_index;
    quint64 m_nextOrder = 0;
    int m_maxEvents;
    bool m_full = false;
    // Rows taken off, kept until the loop has finished with whatever still pointed at them.
    QList<EventModelEvent*> m_retired;
    bool m_purgeQueued = false;
};
