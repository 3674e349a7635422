#include "commonui/devicemanagermodeladapter.h"

namespace Nortavex
{

DeviceManagerModelAdapter::DeviceManagerModelAdapter(
    bool editable, bool reserved, DeviceManagerModel* model, QObject* parent)
    : QAbstractItemModel(parent)
    , m_editable(editable)
    , m_model(model)
{
    Q_UNUSED(reserved)
    if (!model)
        return;
    connect(model, &DeviceManagerModel::aboutToReset, this, &DeviceManagerModelAdapter::beginReset);
    connect(model, &DeviceManagerModel::resetDone, this, &DeviceManagerModelAdapter::endReset);
    connect(model, &DeviceManagerModel::aboutToInsert, this, [this](DMObject* parent, int row) {
        if (byLocation())
            beginReset();
        else
            beginInsertRows(parent ? indexOf(parent) : QModelIndex(), row, row);
    });
    connect(model, &DeviceManagerModel::inserted, this, [this] {
        if (byLocation())
            endReset();
        else
            endInsertRows();
    });
    connect(model, &DeviceManagerModel::aboutToRemove, this, [this](DMObject* object) {
        const QModelIndex at = byLocation() ? QModelIndex() : indexOf(object);
        m_removingByReset = !at.isValid();
        if (m_removingByReset)
            beginReset();
        else
            beginRemoveRows(at.parent(), at.row(), at.row());
    });
    connect(model, &DeviceManagerModel::removed, this, [this] {
        if (m_removingByReset)
            endReset();
        else
            endRemoveRows();
    });
    connect(model, &DeviceManagerModel::locationsAboutToChange, this, [this] {
        if (byLocation())
            beginReset();
    });
    connect(model, &DeviceManagerModel::locationsChanged, this, [this] {
        if (byLocation())
            endReset();
    });
    connect(model, &DeviceManagerModel::dataChanged, this, &DeviceManagerModelAdapter::onDataChanged);
    refreshPlacement();
}

bool DeviceManagerModelAdapter::byLocation() const
{
    return m_model && m_model->base() == DeviceManagerModel::LocationBase;
}

void DeviceManagerModelAdapter::beginReset()
{
    if (m_resetDepth++ == 0)
        beginResetModel();
}

void DeviceManagerModelAdapter::endReset()
{
    if (m_resetDepth == 0 || --m_resetDepth > 0)
        return;
    refreshPlacement();
    endResetModel();
}

void DeviceManagerModelAdapter::refreshPlacement()
{
    m_placedAt.clear();
    if (!byLocation())
        return;
    for (Component* component : m_model->components()) {
        for (Device* device : DeviceManagerModel::devicesOf(component))
            m_placedAt.insert(device, device->locationId());
    }
}

DeviceManagerModelAdapter::~DeviceManagerModelAdapter() = default;

DMObject* DeviceManagerModelAdapter::object(const QModelIndex& index)
{
    return index.isValid() ? static_cast<DMObject*>(index.internalPointer()) : nullptr;
}

QList<DMObject*> DeviceManagerModelAdapter::childrenOf(const DMObject* parent) const
{
    QList<DMObject*> result;
    if (!m_model)
        return result;
    if (!parent && byLocation()) {
        result = m_model->locationNodes();
    } else if (!parent) {
        for (Component* component : m_model->components())
            result << component;
    } else if (parent->type() == DMObject::LOCATION) {
        for (Device* device : m_model->devicesAt(parent->id()))
            result << device;
    } else if (auto* component = qobject_cast<const Component*>(parent)) {
        for (Device* device : DeviceManagerModel::devicesOf(component))
            result << device;
    } else if (auto* device = qobject_cast<const Device*>(parent)) {
        for (Control* control : DeviceManagerModel::controlsOf(device))
            result << control;
    }
    return result;
}

QModelIndex DeviceManagerModelAdapter::indexOf(DMObject* object) const
{
    if (!object)
        return QModelIndex();
    DMObject* parentObject = parentOf(object);
    const int row = childrenOf(parentObject).indexOf(object);
    if (row < 0)
        return QModelIndex();
    return createIndex(row, 0, object);
}

DMObject* DeviceManagerModelAdapter::parentOf(DMObject* object) const
{
    switch (object->type()) {
    case DMObject::COMPONENT:
    case DMObject::LOCATION:
        return nullptr;
    case DMObject::DEVICE:
        if (byLocation()) {
            const quint64 place = static_cast<Device*>(object)->locationId();
            for (DMObject* node : m_model->locationNodes()) {
                if (node->id() == place)
                    return node;
            }
            return nullptr;
        }
        return qobject_cast<DMObject*>(object->parent());
    default:
        return qobject_cast<DMObject*>(object->parent());
    }
}

QModelIndex DeviceManagerModelAdapter::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    const QList<DMObject*> children = childrenOf(object(parent));
    if (parent.isValid() && object(parent)->type() == DMObject::CONTROL)
        return QModelIndex();
    if (row >= children.size())
        return QModelIndex();
    return createIndex(row, 0, children.at(row));
}

QModelIndex DeviceManagerModelAdapter::parent(const QModelIndex& child) const
{
    DMObject* item = object(child);
    if (!item)
        return QModelIndex();
    return indexOf(parentOf(item));
}

int DeviceManagerModelAdapter::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    DMObject* item = object(parent);
    if (item && item->type() == DMObject::CONTROL)
        return 0;
    return childrenOf(item).size();
}

int DeviceManagerModelAdapter::columnCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent)
    return 1;
}

QVariant DeviceManagerModelAdapter::data(const QModelIndex& index, int role) const
{
    DMObject* item = object(index);
    if (!item)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return item->name();
    case SortOrderRole:
        if (auto* device = qobject_cast<Device*>(item))
            return device->sortOrder();
        if (auto* control = qobject_cast<Control*>(item))
            return control->sortOrder();
        return 0;
    case TypeRole:
        return int(item->type());
    case IdRole:
        return item->id();
    default:
        return QVariant();
    }
}

bool DeviceManagerModelAdapter::setData(const QModelIndex& index, const QVariant& value, int role)
{
    DMObject* item = object(index);
    if (!item || !m_editable || role != Qt::EditRole || item->type() == DMObject::LOCATION)
        return false;
    const QString name = value.toString();
    if (name.isEmpty())
        return false;
    item->setName(name);
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags DeviceManagerModelAdapter::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = QAbstractItemModel::flags(index);
    DMObject* item = object(index);
    if (item && m_editable && item->type() != DMObject::LOCATION)
        result |= Qt::ItemIsEditable;
    return result;
}

QVariant DeviceManagerModelAdapter::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return tr("Name");
    return QVariant();
}

QModelIndex DeviceManagerModelAdapter::findNodeIndex(
    quint64 id, DMObject::Type type, const QModelIndex& root) const
{
    const int rows = rowCount(root);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex at = index(row, 0, root);
        DMObject* item = object(at);
        if (item && item->id() == id && item->type() == type)
            return at;
        const QModelIndex below = findNodeIndex(id, type, at);
        if (below.isValid())
            return below;
    }
    return QModelIndex();
}

void DeviceManagerModelAdapter::onDataChanged(DMObject* object)
{
    auto* device = qobject_cast<Device*>(object);
    if (device && byLocation() && m_placedAt.value(device, device->locationId()) != device->locationId()) {
        beginReset();
        endReset();
        return;
    }
    const QModelIndex at = indexOf(object);
    if (at.isValid())
        emit dataChanged(at, at);
}

} // namespace Nortavex
