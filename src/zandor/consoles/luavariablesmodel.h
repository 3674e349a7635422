#pragma once

#include <QAbstractItemModel>
#include <QList>

#include "shared/luavariable.h"

// The engine's Lua globals as a tree of keys and values. Tables are loaded lazily: each arrives
// with one placeholder child that the real children replace when they are asked for.
class LuaVariablesModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit LuaVariablesModel(QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    LuaVariablePtr root() const { return m_root; }
    // The variable behind an index; null for an invalid index.
    static LuaVariable* variable(const QModelIndex& index);
    // Resource path of the icon shown for a value type; empty for none.
    static QString iconPath(int valueType);
    // Index of the loaded variable with this full name; invalid when it is not loaded.
    QModelIndex findByFullname(const QString& fullname) const;

public slots:
    void luaVariables(QString parent, QList<LuaVariablePtr> variables);

private:
    QModelIndex findBelow(const LuaVariablePtr& parent, const QString& fullname) const;

    LuaVariablePtr m_root;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    int m_sortColumn = 0;
};
