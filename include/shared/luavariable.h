#pragma once

#include <QDataStream>
#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QWeakPointer>

class LuaVariable;
typedef QSharedPointer<LuaVariable> LuaVariablePtr;

// One variable of the engine's Lua state as the variable inspector sees it.
class LuaVariable
{
public:
    enum VariableType { Placeholder = 0, Nil = 1, Boolean = 2, Number = 3, Table = 4, String = 5, Other = 6 };

    LuaVariable();
    LuaVariable(VariableType type, VariableType valueType, const QString& key, const QString& value,
        const QString& fullname);

    VariableType type() const { return m_type; }
    VariableType valueType() const { return m_valueType; }
    QString key() const { return m_key; }
    QString value() const { return m_value; }
    QString fullname() const { return m_fullname; }

    // Null at the top; the parent is held weakly so that a tree frees itself.
    LuaVariablePtr parent() const { return m_parent.toStrongRef(); }
    QList<LuaVariablePtr> children() const { return m_children; }

    static void addChild(const LuaVariablePtr& parent, const LuaVariablePtr& child);
    static void addChildren(const LuaVariablePtr& parent, const QList<LuaVariablePtr>& children);
    void clearChildren();
    // byKey: by key, else by value (case-insensitive); recursive: every level below as well.
    void sortChildren(Qt::SortOrder order, bool byKey, bool recursive);

    static constexpr int MaxDepth = 32;
    static constexpr quint32 MaxChildren = 100000;

private:
    VariableType m_type = Placeholder;
    VariableType m_valueType = Placeholder;
    QString m_key;
    QString m_value;
    QString m_fullname;
    QWeakPointer<LuaVariable> m_parent;
    QList<LuaVariablePtr> m_children;
};

// A variable travels with its children. A null pointer is written as an empty record; a failed
// read leaves the stream's status set and the target null (lists: empty).
QDataStream& operator<<(QDataStream& stream, const LuaVariablePtr& variable);
QDataStream& operator>>(QDataStream& stream, LuaVariablePtr& variable);
QDataStream& operator<<(QDataStream& stream, const QList<LuaVariablePtr>& variables);
QDataStream& operator>>(QDataStream& stream, QList<LuaVariablePtr>& variables);

Q_DECLARE_METATYPE(LuaVariablePtr)
Q_DECLARE_METATYPE(QList<LuaVariablePtr>)
