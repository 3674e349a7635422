#pragma once

#include "shared/plugindevice.h"

#include <QAbstractListModel>
#include <QList>

// The plug-in devices the back end has loaded, as the front end's plug-in channel lists them.
// Rows are copies of the listed devices, sorted by name ignoring case; each index carries its row's
// device as internal pointer.
class PluginListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    PluginListModel(QObject* source, bool checkable, bool onlyWithComponents, bool onlyEnabled,
        QObject* parent = nullptr);
    ~PluginListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A tick asks the back end to switch the device; the row follows only its confirmation.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QModelIndex index(int row, int column = 0, const QModelIndex& parent = QModelIndex()) const override;

    // The device of a row; null for an index not of this model.
    PluginDevice* device(const QModelIndex& index) const;

public slots:
    void devices(QList<PluginDevicePtr> list);
    void deviceEnabled(quint64 id, bool ok);
    void deviceDisabled(quint64 id, bool ok);

private:
    void markEnabled(quint64 id, bool enabled);

    QObject* m_source;
    bool m_checkable;
    bool m_onlyWithComponents;
    bool m_onlyEnabled;
    QList<PluginDevicePtr> m_rows;
};
