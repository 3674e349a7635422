#include "audiodevicemodel.h"

#include "systemactionslogging.h"
#include <QDebug>
#include <QIcon>

namespace
{
const QString KeySeparator = QStringLiteral("|");
}

AudioDeviceItem::AudioDeviceItem(
    const QString& id, const QString& name, bool playback, bool placeholder, QObject* parent)
    : Item(parent)
    , id(id)
    , name(name)
    , playback(playback)
    , placeholder(placeholder)
{
}

QVariant AudioDeviceItem::data(const QModelIndex& index, int role)
{
    if (role == Qt::UserRole)
        return id;
    if (index.column() != 0)
        return QVariant();
    if (role == Qt::DisplayRole)
        return name;
    if (role == Qt::DecorationRole)
        return QIcon(placeholder ? QStringLiteral(":/treeIcons/icons/symbol_questionmark.png")
                : playback       ? QStringLiteral(":/treeIcons/icons/loudspeaker.png")
                                 : QStringLiteral(":/treeIcons/icons/microphone2.png"));
    return QVariant();
}

AudioControlItem::AudioControlItem(
    ACIType type, const QString& name, const QString& id, const QString& devId, QObject* parent)
    : Item(parent)
    , type(type)
    , name(name)
    , id(id)
    , devId(devId)
{
}

QString AudioControlItem::key(const QString& devId, const QString& controlId)
{
    return devId + KeySeparator + controlId;
}

QVariant AudioControlItem::data(const QModelIndex& index, int role)
{
    if (role == Qt::UserRole)
        return key(devId, id);
    if (index.column() != 0)
        return QVariant();
    if (role == Qt::DisplayRole)
        return name;
    if (role == Qt::DecorationRole)
        return QIcon(QStringLiteral(":/treeIcons/icons/bullet_ball_glass_grey.png"));
    return QVariant();
}

AudioDeviceModel::AudioDeviceModel(QObject* parent)
    : QAbstractItemModel(parent)
    , m_root(new QObject)
{
}

AudioDeviceModel::~AudioDeviceModel()
{
    delete m_root;
}

QObject* AudioDeviceModel::objectOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<QObject*>(index.internalPointer()) : m_root;
}

QModelIndex AudioDeviceModel::index(int row, int column, const QModelIndex& parent) const
{
    QObject* object = objectOf(parent);
    if (row < 0 || row >= object->children().size())
        return QModelIndex();
    return createIndex(row, column, object->children().at(row));
}

QModelIndex AudioDeviceModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    auto* item = static_cast<QObject*>(index.internalPointer());
    if (!item) {
        qCDebug(lcSystemActions) << "AudioDeviceModel::parent / no data found!";
        return QModelIndex();
    }
    QObject* parentObject = item->parent();
    if (!parentObject) {
        qCDebug(lcSystemActions) << "AudioDeviceModel::parent / no parent found";
        return QModelIndex();
    }
    if (parentObject == m_root)
        return QModelIndex();
    QObject* super = parentObject->parent();
    if (!super) {
        qCDebug(lcSystemActions) << "AudioDeviceModel::parent / no super parent found";
        return QModelIndex();
    }
    const int row = super->children().indexOf(parentObject);
    if (row < 0) {
        qCDebug(lcSystemActions) << "AudioDeviceModel::parent / could not find parent in super parent!";
        return QModelIndex();
    }
    return createIndex(row, 0, parentObject);
}

int AudioDeviceModel::rowCount(const QModelIndex& parent) const
{
    return objectOf(parent)->children().size();
}

int AudioDeviceModel::columnCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent)
    return 1;
}

QVariant AudioDeviceModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    auto* item = qobject_cast<Item*>(static_cast<QObject*>(index.internalPointer()));
    return item ? item->data(index, role) : QVariant();
}

QVariant AudioDeviceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return tr("Name");
    return QVariant();
}

void AudioDeviceModel::load(AudioDeviceList devices)
{
    beginResetModel();
    for (const rAudioDevice& device : qAsConst(devices)) {
        auto* item = new AudioDeviceItem(device.id, device.name, device.playback, false, m_root);
        new AudioControlItem(
            AudioControlItem::Level, tr("Master"), QStringLiteral("MASTER"), device.id, item);
        new AudioControlItem(AudioControlItem::Mute, tr("Mute"), QStringLiteral("MUTE"), device.id, item);
        for (int i = 0; i < device.channels; ++i)
            new AudioControlItem(AudioControlItem::Level, tr("Channel %1").arg(i + 1),
                QStringLiteral("CHANNEL_") + QString::number(i), device.id, item);
    }
    endResetModel();
}

void AudioDeviceModel::add(QString name, QString devId, QString id, AudioControlItem::ACIType type)
{
    beginResetModel();
    auto* item = new AudioDeviceItem(devId, name, true, true, m_root);
    new AudioControlItem(type, tr("Unknown"), id, devId, item);
    endResetModel();
}
