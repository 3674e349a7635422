#pragma once

#include "commonui/devicemanagermodel.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QPointer>

namespace Nortavex
{

// A tree over a device-manager model: components (or, for a model by location, locations), their
// devices, the devices' controls. Every index carries the DMObject it stands for as internal
// pointer. When editable, names of components, devices and controls can be edited in place; the
// model sends the new name to the back end.
class DeviceManagerModelAdapter : public QAbstractItemModel
{
    Q_OBJECT
public:
    // Sort key of a row: the sort order of devices and controls, 0 for components.
    static constexpr int SortOrderRole = Qt::UserRole + 1;
    static constexpr int TypeRole = Qt::UserRole + 2;
    static constexpr int IdRole = Qt::UserRole + 3;

    DeviceManagerModelAdapter(
        bool editable, bool reserved, DeviceManagerModel* model, QObject* parent = nullptr);
    ~DeviceManagerModelAdapter() override;

    QModelIndex findNodeIndex(quint64 id, DMObject::Type type, const QModelIndex& root = QModelIndex()) const;
    static DMObject* object(const QModelIndex& index);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<DMObject*> childrenOf(const DMObject* parent) const;
    QModelIndex indexOf(DMObject* object) const;
    void onDataChanged(DMObject* object);
    bool byLocation() const;
    DMObject* parentOf(DMObject* object) const;
    void refreshPlacement();
    void beginReset();
    void endReset();

    bool m_editable;
    QPointer<DeviceManagerModel> m_model;
    bool m_removingByReset = false;
    int m_resetDepth = 0;
    // Where each device sat at the last reset of a tree by location: a move needs a new tree.
    QHash<const Device*, quint64> m_placedAt;
};

} // namespace Nortavex
