#include "shared/luavariable.h"

#include <algorithm>

LuaVariable::LuaVariable() = default;

LuaVariable::LuaVariable(VariableType type, VariableType valueType, const QString& key, const QString& value,
    const QString& fullname)
    : m_type(type)
    , m_valueType(valueType)
    , m_key(key)
    , m_value(value)
    , m_fullname(fullname)
{
}

void LuaVariable::addChild(const LuaVariablePtr& parent, const LuaVariablePtr& child)
{
    if (!parent || !child || parent == child)
        return;
    child->m_parent = parent;
    parent->m_children.append(child);
}

void LuaVariable::addChildren(const LuaVariablePtr& parent, const QList<LuaVariablePtr>& children)
{
    for (const LuaVariablePtr& child : children)
        addChild(parent, child);
}

void LuaVariable::clearChildren()
{
    for (const LuaVariablePtr& child : m_children)
        child->m_parent.clear();
    m_children.clear();
}

void LuaVariable::sortChildren(Qt::SortOrder order, bool byKey, bool recursive)
{
    std::stable_sort(m_children.begin(), m_children.end(),
        [order, byKey](const LuaVariablePtr& a, const LuaVariablePtr& b) {
            const int c = byKey ? QString::compare(a->m_key, b->m_key, Qt::CaseInsensitive)
                                : QString::compare(a->m_value, b->m_value, Qt::CaseInsensitive);
            return order == Qt::AscendingOrder ? c < 0 : c > 0;
        });
    if (recursive) {
        for (const LuaVariablePtr& child : m_children)
            child->sortChildren(order, byKey, true);
    }
}

namespace
{

const quint8 kPresent = 1;
const quint8 kNull = 0;

void writeVariable(QDataStream& stream, const LuaVariable& variable, int depth)
{
    stream << qint32(variable.type()) << qint32(variable.valueType()) << variable.key() << variable.value()
           << variable.fullname();
    const QList<LuaVariablePtr> children
        = depth < LuaVariable::MaxDepth ? variable.children() : QList<LuaVariablePtr>();
    stream << quint32(children.size());
    for (const LuaVariablePtr& child : children)
        writeVariable(stream, *child, depth + 1);
}

bool validType(qint32 type)
{
    return type >= LuaVariable::Placeholder && type <= LuaVariable::Other;
}

LuaVariablePtr readVariable(QDataStream& stream, int depth)
{
    if (depth > LuaVariable::MaxDepth) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return {};
    }
    qint32 type = 0, valueType = 0;
    QString key, value, fullname;
    quint32 count = 0;
    stream >> type >> valueType >> key >> value >> fullname >> count;
    if (stream.status() != QDataStream::Ok)
        return {};
    if (!validType(type) || !validType(valueType) || count > LuaVariable::MaxChildren) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return {};
    }
    LuaVariablePtr variable(new LuaVariable(
        LuaVariable::VariableType(type), LuaVariable::VariableType(valueType), key, value, fullname));
    for (quint32 i = 0; i < count; ++i) {
        LuaVariablePtr child = readVariable(stream, depth + 1);
        if (!child)
            return {};
        LuaVariable::addChild(variable, child);
    }
    return variable;
}

} // namespace

QDataStream& operator<<(QDataStream& stream, const LuaVariablePtr& variable)
{
    if (!variable) {
        stream << kNull;
        return stream;
    }
    stream << kPresent;
    writeVariable(stream, *variable, 0);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, LuaVariablePtr& variable)
{
    variable.reset();
    quint8 marker = 0;
    stream >> marker;
    if (stream.status() != QDataStream::Ok)
        return stream;
    if (marker == kNull)
        return stream;
    if (marker != kPresent) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return stream;
    }
    variable = readVariable(stream, 0);
    return stream;
}

QDataStream& operator<<(QDataStream& stream, const QList<LuaVariablePtr>& variables)
{
    stream << quint32(variables.size());
    for (const LuaVariablePtr& variable : variables)
        stream << variable;
    return stream;
}

QDataStream& operator>>(QDataStream& stream, QList<LuaVariablePtr>& variables)
{
    variables.clear();
    quint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok)
        return stream;
    if (count > LuaVariable::MaxChildren) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return stream;
    }
    for (quint32 i = 0; i < count; ++i) {
        LuaVariablePtr variable;
        stream >> variable;
        if (stream.status() != QDataStream::Ok) {
            variables.clear();
            return stream;
        }
        variables.append(variable);
    }
    return stream;
}
