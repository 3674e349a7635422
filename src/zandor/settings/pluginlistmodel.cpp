#include "pluginlistmodel.h"

#include "shared/plugincommunications.h"

#include <QDebug>

#include <algorithm>
#include "zandorlogging.h"

PluginListModel::PluginListModel(
    QObject* source, bool checkable, bool onlyWithComponents, bool onlyEnabled, QObject* parent)
    : QAbstractListModel(parent)
    , m_source(source)
    , m_checkable(checkable)
    , m_onlyWithComponents(onlyWithComponents)
    , m_onlyEnabled(onlyEnabled)
{
    if (source) {
        // By name: any object with these signals can feed the list (the plug-in channel does).
        connect(source, SIGNAL(devices(QList<PluginDevicePtr>)), this, SLOT(devices(QList<PluginDevicePtr>)));
        connect(source, SIGNAL(deviceEnabled(quint64, bool)), this, SLOT(deviceEnabled(quint64, bool)));
        connect(source, SIGNAL(deviceDisabled(quint64, bool)), this, SLOT(deviceDisabled(quint64, bool)));
    }
}

PluginListModel::~PluginListModel() = default;

int PluginListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

QModelIndex PluginListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || column != 0 || row < 0 || row >= m_rows.size())
        return QModelIndex();
    return createIndex(row, column, m_rows.at(row).data());
}

PluginDevice* PluginListModel::device(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this || index.row() >= m_rows.size())
        return nullptr;
    return m_rows.at(index.row()).data();
}

QVariant PluginListModel::data(const QModelIndex& index, int role) const
{
    PluginDevice* row = device(index);
    if (!row || index.column() != 0)
        return QVariant();
    if (role == Qt::DisplayRole)
        return row->name();
    if ((role == Qt::CheckStateRole || role == Qt::EditRole) && m_checkable)
        return row->enabled() ? Qt::Checked : Qt::Unchecked;
    return QVariant();
}

QVariant PluginListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return tr("Plugins");
    return QAbstractListModel::headerData(section, orientation, role);
}

Qt::ItemFlags PluginListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = QAbstractListModel::flags(index);
    if (index.isValid() && m_checkable)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

bool PluginListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    PluginDevice* row = device(index);
    if (!row)
        return false;
    if (role != Qt::CheckStateRole)
        return true;
    auto* channel = qobject_cast<Nortavex::PluginCommunications*>(m_source);
    if (!channel) {
        qCDebug(lcFrontEnd) << "PluginListModel::setData / no plug-in channel to switch the device";
        return false;
    }
    const bool enable = value.toInt() == Qt::Checked;
    const quint64 id = quint64(qint64(row->id()));
    if (enable)
        channel->requestEnable(id, 1000, 0);
    else
        channel->requestDisable(id, 1000, 0);
    return true;
}

void PluginListModel::devices(QList<PluginDevicePtr> list)
{
    beginResetModel();
    m_rows.clear();
    std::stable_sort(list.begin(), list.end(), [](const PluginDevicePtr& a, const PluginDevicePtr& b) {
        if (!a || !b)
            return bool(a) && !b;
        return a->name().toLower() < b->name().toLower();
    });
    for (const PluginDevicePtr& listed : list) {
        if (!listed)
            continue;
        if (m_onlyWithComponents && !listed->hasComponent())
            continue;
        if (m_onlyEnabled && !listed->enabled())
            continue;
        m_rows.append(PluginDevicePtr(new PluginDevice(*listed)));
    }
    endResetModel();
}

void PluginListModel::deviceEnabled(quint64 id, bool ok)
{
    if (ok)
        markEnabled(id, true);
}

void PluginListModel::deviceDisabled(quint64 id, bool ok)
{
    if (ok)
        markEnabled(id, false);
}

void PluginListModel::markEnabled(quint64 id, bool enabled)
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (quint64(qint64(m_rows.at(row)->id())) != id)
            continue;
        m_rows.at(row)->setEnabled(enabled);
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed);
    }
}
