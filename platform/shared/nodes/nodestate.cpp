#include "shared/nodestate.h"

#include "shared/boundedread.h"

namespace Nortavex
{

NodeState::NodeState(QObject* parent)
    : QObject(parent)
{
}

void NodeState::setCount(int count)
{
    if (m_count == count)
        return;
    m_count = count;
    emit changed();
}

void NodeState::setBegin(int begin)
{
    if (m_begin == begin)
        return;
    m_begin = begin;
    emit changed();
}

void NodeState::setInvert(bool invert)
{
    if (m_invert == invert)
        return;
    m_invert = invert;
    emit changed();
}

void NodeState::assign(const NodeState& other)
{
    if (&other == this || *this == other)
        return;
    m_count = other.m_count;
    m_begin = other.m_begin;
    m_invert = other.m_invert;
    emit changed();
}

bool NodeState::operator==(const NodeState& other) const
{
    return m_count == other.m_count && m_begin == other.m_begin && m_invert == other.m_invert;
}

QDataStream& operator<<(QDataStream& stream, const NodeState& state)
{
    return stream << qint32(state.count()) << qint32(state.begin()) << state.invert();
}

QDataStream& operator>>(QDataStream& stream, NodeState& state)
{
    qint32 count = 0, begin = 0;
    bool invert = false;
    if (BoundedRead::readNumber(stream, count) && BoundedRead::readNumber(stream, begin)
        && BoundedRead::readBool(stream, invert)) {
        NodeState read;
        read.setCount(count);
        read.setBegin(begin);
        read.setInvert(invert);
        state.assign(read);
    }
    return stream;
}

} // namespace Nortavex
