#include "luavariablesmodel.h"

#include <QDebug>
#include <QIcon>
#include "zandorlogging.h"

LuaVariablesModel::LuaVariablesModel(QObject* parent)
    : QAbstractItemModel(parent)
    , m_root(new LuaVariable())
{
}

LuaVariable* LuaVariablesModel::variable(const QModelIndex& index)
{
    if (!index.isValid())
        return nullptr;
    return static_cast<LuaVariable*>(index.internalPointer());
}

QString LuaVariablesModel::iconPath(int valueType)
{
    switch (valueType) {
    case LuaVariable::Nil:
    case LuaVariable::Boolean:
    case LuaVariable::Number:
        return QStringLiteral(":/treeIcons/icons/data.png");
    case LuaVariable::Table:
        return QStringLiteral(":/treeIcons/icons/table2_selection_block.png");
    case LuaVariable::String:
        return QStringLiteral(":/treeIcons/icons/lightbulb_on.png");
    case LuaVariable::Other:
        return QStringLiteral(":/treeIcons/icons/code.png");
    default:
        return QString();
    }
}

QModelIndex LuaVariablesModel::index(int row, int column, const QModelIndex& parent) const
{
    const LuaVariable* parentVariable = parent.isValid() ? variable(parent) : m_root.data();
    if (!parentVariable)
        return QModelIndex();
    const QList<LuaVariablePtr> children = parentVariable->children();
    if (row < 0 || row >= children.size())
        return QModelIndex();
    return createIndex(row, column, children.at(row).data());
}

QModelIndex LuaVariablesModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    const LuaVariable* child = variable(index);
    if (!child) {
        qCDebug(lcFrontEnd) << "LuaVariablesModel::parent / no data found!";
        return QModelIndex();
    }
    const LuaVariablePtr parentVariable = child->parent();
    if (!parentVariable) {
        qCDebug(lcFrontEnd) << "LuaVariablesModel::parent / no parent found";
        return QModelIndex();
    }
    if (parentVariable == m_root)
        return QModelIndex();
    const LuaVariablePtr superParent = parentVariable->parent();
    if (!superParent) {
        qCDebug(lcFrontEnd) << "LuaVariablesModel::parent / no super parent found";
        return QModelIndex();
    }
    const QList<LuaVariablePtr> siblings = superParent->children();
    for (int row = 0; row < siblings.size(); ++row) {
        if (siblings.at(row) == parentVariable)
            return createIndex(row, 0, parentVariable.data());
    }
    qCDebug(lcFrontEnd) << "LuaVariablesModel::parent / could not find parent in super parent!";
    return QModelIndex();
}

int LuaVariablesModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    const LuaVariable* parentVariable = parent.isValid() ? variable(parent) : m_root.data();
    return parentVariable ? parentVariable->children().size() : 0;
}

int LuaVariablesModel::columnCount(const QModelIndex&) const
{
    return 2;
}

QVariant LuaVariablesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const LuaVariable* var = variable(index);
    if (!var) {
        qCDebug(lcFrontEnd) << "LuaVariablesModel::data / null data.";
        return QVariant();
    }
    if (index.column() == 0) {
        if (role == Qt::DisplayRole)
            return var->key();
        if (role == Qt::DecorationRole) {
            const QString path = iconPath(var->valueType());
            if (path.isEmpty())
                return QVariant();
            return QIcon(path);
        }
        return QVariant();
    }
    if (index.column() == 1 && role == Qt::DisplayRole)
        return var->value();
    return QVariant();
}

QVariant LuaVariablesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0:
        return tr("Key");
    case 1:
        return tr("Value");
    default:
        return QVariant();
    }
}

void LuaVariablesModel::sort(int column, Qt::SortOrder order)
{
    m_sortColumn = column;
    m_sortOrder = order;
    beginResetModel();
    m_root->sortChildren(order, column == 0, true);
    endResetModel();
}

QModelIndex LuaVariablesModel::findBelow(const LuaVariablePtr& parent, const QString& fullname) const
{
    const QList<LuaVariablePtr> children = parent->children();
    for (int row = 0; row < children.size(); ++row) {
        const LuaVariablePtr& child = children.at(row);
        const QString childName = child->fullname();
        if (childName == fullname)
            return createIndex(row, 0, child.data());
        if (fullname.startsWith(childName)) {
            const QModelIndex hit = findBelow(child, fullname);
            if (hit.isValid())
                return hit;
        }
    }
    return QModelIndex();
}

QModelIndex LuaVariablesModel::findByFullname(const QString& fullname) const
{
    return findBelow(m_root, fullname);
}

void LuaVariablesModel::luaVariables(QString parent, QList<LuaVariablePtr> variables)
{
    LuaVariablePtr target;
    QModelIndex targetIndex;
    if (parent.isEmpty() || parent == QLatin1String("_G")) {
        target = m_root;
    } else {
        targetIndex = findByFullname(parent);
        if (!targetIndex.isValid()) {
            qCDebug(lcFrontEnd) << "LuaVariablesModel::luaVariable / did not find parent";
            return;
        }
        // The shared pointer that owns the found variable, from its parent's child list.
        const LuaVariable* found = variable(targetIndex);
        const LuaVariablePtr owner = found->parent();
        if (owner) {
            for (const LuaVariablePtr& child : owner->children()) {
                if (child.data() == found) {
                    target = child;
                    break;
                }
            }
        }
        if (!target) {
            qCDebug(lcFrontEnd) << "LuaVariablesModel::luaVariable / did not find parent";
            return;
        }
    }

    const int count = target->children().size();
    if (count > 0) {
        beginRemoveRows(targetIndex, 0, count - 1);
        target->clearChildren();
        endRemoveRows();
    }

    // Drop null entries a damaged answer may carry; they cannot be shown.
    QList<LuaVariablePtr> received;
    for (const LuaVariablePtr& var : variables) {
        if (var)
            received.append(var);
    }

    for (const LuaVariablePtr& var : received) {
        if (var->valueType() == LuaVariable::Table) {
            LuaVariable::addChild(var,
                LuaVariablePtr(new LuaVariable(LuaVariable::Boolean, LuaVariable::Placeholder,
                    tr("Loading..."), QString(), var->fullname())));
        }
    }

    if (received.isEmpty())
        return;
    beginInsertRows(targetIndex, 0, received.size() - 1);
    LuaVariable::addChildren(target, received);
    target->sortChildren(m_sortOrder, m_sortColumn == 0, false);
    endInsertRows();
}
