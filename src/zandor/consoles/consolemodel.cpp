#include "consolemodel.h"

#include <QDateTime>

#include "consoleobject.h"

ConsoleModel::ConsoleModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

ConsoleObject* ConsoleModel::row(int row) const
{
    const QObjectList& rows = children();
    if (row < 0 || row >= rows.size())
        return nullptr;
    return static_cast<ConsoleObject*>(rows.at(row));
}

QModelIndex ConsoleModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || column < 0 || column >= columnCount())
        return QModelIndex();
    ConsoleObject* object = this->row(row);
    if (!object)
        return QModelIndex();
    return createIndex(row, column, object);
}

int ConsoleModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children of their own.
    if (parent.isValid())
        return 0;
    return children().size();
}

int ConsoleModel::columnCount(const QModelIndex&) const
{
    return 2;
}

QVariant ConsoleModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this || role != Qt::DisplayRole)
        return QVariant();
    const auto* object = static_cast<const ConsoleObject*>(index.internalPointer());
    if (!object)
        return QVariant();

    switch (index.column()) {
    case 0: {
        // Decided on every request so that a line from before midnight gains its date.
        const QDateTime local = object->time().toLocalTime();
        if (object->time().daysTo(QDateTime::currentDateTime()) > 0)
            return local;
        return local.time();
    }
    case 1:
        return object->text();
    default:
        return QVariant();
    }
}

QVariant ConsoleModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0:
        return tr("Date");
    case 1:
        return tr("Text");
    default:
        return QVariant();
    }
}

void ConsoleModel::consolePrint(QString text)
{
    auto* object = new ConsoleObject(text, QDateTime::currentDateTime());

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

void ConsoleModel::clear()
{
    beginResetModel();
    while (!children().isEmpty()) {
        QObject* object = children().first();
        object->setParent(nullptr);
        object->deleteLater();
    }
    endResetModel();
}
