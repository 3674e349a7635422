#pragma once

#include "shared/eventmodelevent.h"

#include <QAbstractItemModel>
#include <QList>
#include <QPointer>
#include <QStringList>

class PluginManager;

// The events registered in the back end, one row each, as a palette from which events are
// dragged or double-clicked into the node tree. Each row's internal pointer is its
// EventModelEvent. With learnLive, every event the back end reports is added as it happens.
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

private:
    int find(quint64 deviceId, const QString& event, int modifier) const;

    QPointer<PluginManager> m_plugins;
    bool m_learnLive;
    QList<EventModelEvent*> m_events;
};
