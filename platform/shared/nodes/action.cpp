#include "shared/action.h"

#include "shared/boundedread.h"

namespace Nortavex
{

Action::Action(QObject* parent)
    : QObject(parent)
{
}

void Action::setText(QString& field, const QString& value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}

void Action::setNumber(quint64& field, quint64 value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}

void Action::assign(const Action& other)
{
    if (&other == this || *this == other)
        return;
    for (int i = 0; i < 3; ++i) {
        m_s[i] = other.m_s[i];
        m_i[i] = other.m_i[i];
        m_b[i] = other.m_b[i];
        m_l[i] = other.m_l[i];
        m_guid[i] = other.m_guid[i];
    }
    emit changed();
}

bool Action::operator==(const Action& other) const
{
    for (int i = 0; i < 3; ++i) {
        if (m_s[i] != other.m_s[i] || m_i[i] != other.m_i[i] || m_b[i] != other.m_b[i]
            || m_l[i] != other.m_l[i] || m_guid[i] != other.m_guid[i])
            return false;
    }
    return true;
}

QDataStream& operator<<(QDataStream& stream, const Action& action)
{
    for (const QString& s : action.m_s)
        stream << s;
    for (const QString& s : action.m_i)
        stream << s;
    for (const QString& s : action.m_b)
        stream << s;
    for (quint64 l : action.m_l)
        stream << l;
    for (const QString& s : action.m_guid)
        stream << s;
    return stream;
}

QDataStream& operator>>(QDataStream& stream, Action& action)
{
    Action read;
    for (QString* group : { read.m_s, read.m_i, read.m_b }) {
        for (int i = 0; i < 3; ++i) {
            if (!BoundedRead::readString(stream, group[i]))
                return stream;
        }
    }
    for (quint64& l : read.m_l) {
        if (!BoundedRead::readNumber(stream, l))
            return stream;
    }
    for (QString& s : read.m_guid) {
        if (!BoundedRead::readString(stream, s))
            return stream;
    }
    action.assign(read);
    return stream;
}

} // namespace Nortavex
