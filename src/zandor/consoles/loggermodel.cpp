#include "loggermodel.h"

#include <QIcon>
#include <QMimeData>

#include "logobject.h"
#include "shared/streamhelpers.h"

namespace
{
const int kColumnCount = 7;
const int kFirstPayloadColumn = 4;
const QString kEventsMimeType = QStringLiteral("application/events");
} // namespace

LoggerModel::LoggerModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

LogObject* LoggerModel::row(int row) const
{
    const QObjectList& rows = children();
    if (row < 0 || row >= rows.size())
        return nullptr;
    return static_cast<LogObject*>(rows.at(row));
}

LogObject* LoggerModel::row(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<LogObject*>(index.internalPointer());
}

QModelIndex LoggerModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || column < 0 || column >= kColumnCount)
        return QModelIndex();
    LogObject* object = this->row(row);
    if (!object)
        return QModelIndex();
    return createIndex(row, column, object);
}

int LoggerModel::rowCount(const QModelIndex&) const
{
    return children().size();
}

int LoggerModel::columnCount(const QModelIndex&) const
{
    return kColumnCount;
}

QString LoggerModel::iconPath(const LogObject* row)
{
    if (!row)
        return QString();
    switch (row->rowKind()) {
    case LogObject::EventRow:
        return QStringLiteral(":/treeIcons/icons/remotecontrol.png");
    case LogObject::LogRow:
        // A failure looks like one whether or not it names a node, at any level beyond error.
        if (row->level() == 2)
            return QStringLiteral(":/treeIcons/icons/alarm.png");
        if (row->level() > 2)
            return QStringLiteral(":/treeIcons/icons/sign_stop.png");
        if (row->nodeId() != 0)
            return QStringLiteral(":/treeIcons/icons/wrench.png");
        switch (row->level()) {
        case 0:
            return QStringLiteral(":/treeIcons/icons/check2.png");
        case 1:
            return QStringLiteral(":/treeIcons/icons/sign_warning.png");
        case 2:
            return QStringLiteral(":/treeIcons/icons/alarm.png");
        case 3:
            return QStringLiteral(":/treeIcons/icons/sign_stop.png");
        default:
            return QStringLiteral(":/treeIcons/icons/wrench.png");
        }
    default:
        return QStringLiteral(":/treeIcons/icons/wrench.png");
    }
}

QVariant LoggerModel::data(const QModelIndex& index, int role) const
{
    const LogObject* object = row(index);
    if (!object)
        return QVariant();

    const int column = index.column();
    if (role == Qt::DecorationRole) {
        if (column == 0)
            return QIcon(iconPath(object));
        return QVariant();
    }
    if (role != Qt::DisplayRole)
        return QVariant();

    const bool isEvent = object->rowKind() == LogObject::EventRow;
    switch (column) {
    case 1: {
        // Decided on every request so that a row from before midnight gains its date.
        const QDateTime local = object->timeStamp().toLocalTime();
        if (object->isFromEarlierDay())
            return local;
        return local.time();
    }
    case 2:
        return object->source();
    case 3: {
        if (!isEvent)
            return object->message();
        switch (object->keyMod()) {
        case 1:
            return object->message() + QObject::tr(" [ON]");
        case 2:
            return object->message() + QObject::tr(" [OFF]");
        case 4:
            return object->message() + QObject::tr(" [REPEAT]");
        default:
            return object->message();
        }
    }
    case 4:
    case 5:
    case 6: {
        if (!isEvent)
            return QVariant();
        const QStringList payloads = object->payloads();
        const int payload = column - kFirstPayloadColumn;
        if (payload < payloads.size())
            return payloads.at(payload);
        return QVariant();
    }
    default:
        return QVariant();
    }
}

QVariant LoggerModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 1:
        return tr("Date");
    case 2:
        return tr("Source");
    case 3:
        return tr("Message");
    case 4:
        return tr("Pld 1");
    case 5:
        return tr("Pld 2");
    case 6:
        return tr("Pld 3");
    default:
        return QVariant();
    }
}

QStringList LoggerModel::mimeTypes() const
{
    return QStringList { kEventsMimeType };
}

QMimeData* LoggerModel::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty())
        return nullptr;

    QByteArray bytes;
    {
        auto stream = Nortavex::makeStream(bytes, QIODevice::WriteOnly);
        // A row whose every column is selected comes in once per column; it is carried once.
        QList<int> written;
        for (const QModelIndex& index : indexes) {
            const LogObject* object = row(index);
            if (!object || object->rowKind() != LogObject::EventRow || written.contains(index.row()))
                continue;
            written.append(index.row());
            *stream << QString::number(static_cast<quint64>(object->eventDevice())) << object->message()
                    << QString::number(object->keyMod());
        }
    }

    auto* mime = new QMimeData;
    mime->setData(kEventsMimeType, bytes);
    return mime;
}

Qt::DropActions LoggerModel::supportedDropActions() const
{
    return Qt::CopyAction;
}

Qt::ItemFlags LoggerModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = QAbstractListModel::flags(index);
    const LogObject* object = row(index);
    if (object && object->rowKind() == LogObject::EventRow)
        result |= Qt::ItemIsDragEnabled;
    // Nothing may be dropped on the log, not even on the empty area.
    result &= ~Qt::ItemIsDropEnabled;
    return result;
}

void LoggerModel::addRow(LogObject* object)
{
    const int n = rowCount();
    beginInsertRows(QModelIndex(), n, n);
    object->setParent(this);
    endInsertRows();

    if (rowCount() > maxRows) {
        beginRemoveRows(QModelIndex(), 0, 0);
        QObject* oldest = children().first();
        oldest->setParent(nullptr);
        oldest->deleteLater();
        endRemoveRows();
    }
}

void LoggerModel::addRows(QList<LogObject*> rows, qint64 skipped)
{
    // The row that tells of skipped rows takes one of the places, so that the bound does not
    // push it out with the rest of the batch.
    const int room = skipped > 0 || rows.size() > maxRows ? maxRows - 1 : maxRows;
    if (rows.size() > room) {
        const int excess = rows.size() - room;
        for (int i = 0; i < excess; ++i)
            delete rows.at(i);
        rows.erase(rows.begin(), rows.begin() + excess);
        skipped += excess;
    }
    if (skipped > 0) {
        auto* told = new LogObject(1, QStringLiteral("Zandor"),
            tr("%1 rows skipped: more arrived at once than the log keeps.").arg(skipped), QString(), 0,
            LogObject::LogRow);
        // In its place among the rows: the skipped ones came before the first row shown.
        if (!rows.isEmpty())
            told->setTimeStamp(rows.first()->timeStamp());
        rows.prepend(told);
    }
    if (rows.isEmpty())
        return;
    const int n = rowCount();
    beginInsertRows(QModelIndex(), n, n + rows.size() - 1);
    for (LogObject* object : qAsConst(rows))
        object->setParent(this);
    endInsertRows();

    const int excess = rowCount() - maxRows;
    if (excess <= 0)
        return;
    beginRemoveRows(QModelIndex(), 0, excess - 1);
    for (int i = 0; i < excess; ++i) {
        // The oldest is always first: detaching it is quick.
        QObject* oldest = children().first();
        oldest->setParent(nullptr);
        oldest->deleteLater();
    }
    endRemoveRows();
}

void LoggerModel::logSlot(int level, QString source, QString message, QString fileId, qulonglong nodeId)
{
    addRow(new LogObject(level, source, message, fileId, nodeId, LogObject::LogRow));
}

void LoggerModel::eventSlot(
    int eventDevice, QString source, QString eventString, int keyMod, QStringList payloads)
{
    auto* object = new LogObject(0, source, eventString, QString(), 0, LogObject::EventRow);
    object->setEventDevice(eventDevice);
    object->setKeyMod(keyMod);
    object->setPayloads(payloads);
    addRow(object);
}

void LoggerModel::nodeExecuted(QString fileId, qulonglong nodeId, bool success)
{
    addRow(new LogObject(0, QStringLiteral("Zandor"), success ? tr("Triggered") : tr("Not Found"), fileId,
        nodeId, LogObject::NodeRow));
}

void LoggerModel::clear()
{
    beginResetModel();
    while (!children().isEmpty()) {
        QObject* object = children().first();
        object->setParent(nullptr);
        object->deleteLater();
    }
    endResetModel();
}

bool LoggerModel::getNodeReference(QModelIndex index, QString& fileId, quint64& nodeId)
{
    const LogObject* object = row(index);
    if (!object || object->rowKind() == LogObject::EventRow || object->fileId().isEmpty())
        return false;
    fileId = object->fileId();
    nodeId = object->nodeId();
    return true;
}
