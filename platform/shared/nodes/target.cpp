#include "shared/target.h"

#include "shared/boundedread.h"

namespace Nortavex
{

Target::Target(QObject* parent)
    : QObject(parent)
{
}

void Target::assign(const Target& other)
{
    if (&other == this || *this == other)
        return;
    m_name = other.m_name;
    m_className = other.m_className;
    m_childName = other.m_childName;
    m_childClassName = other.m_childClassName;
    m_executable = other.m_executable;
    m_session = other.m_session;
    m_matchBy = other.m_matchBy;
    m_matchNum = other.m_matchNum;
    m_matchHidden = other.m_matchHidden;
    m_oneMatch = other.m_oneMatch;
    m_subMatch = other.m_subMatch;
    m_topmost = other.m_topmost;
    m_useVar = other.m_useVar;
    emit changed();
}

bool Target::operator==(const Target& other) const
{
    return m_name == other.m_name && m_className == other.m_className && m_childName == other.m_childName
        && m_childClassName == other.m_childClassName && m_executable == other.m_executable
        && m_session == other.m_session && m_matchBy == other.m_matchBy && m_matchNum == other.m_matchNum
        && m_matchHidden == other.m_matchHidden && m_oneMatch == other.m_oneMatch
        && m_subMatch == other.m_subMatch && m_topmost == other.m_topmost && m_useVar == other.m_useVar;
}

QDataStream& operator<<(QDataStream& stream, const Target& target)
{
    stream << target.name() << target.className() << target.childName() << target.childClassName()
           << target.executable() << target.session() << qint32(target.matchBy()) << qint32(target.matchNum())
           << target.matchHidden() << target.oneMatch() << target.subMatch() << target.topmost()
           << target.useVar();
    return stream;
}

QDataStream& operator>>(QDataStream& stream, Target& target)
{
    QString texts[6];
    for (QString& s : texts) {
        if (!BoundedRead::readString(stream, s))
            return stream;
    }
    qint32 matchBy = 0, matchNum = 0;
    bool flags[5] = {};
    if (!BoundedRead::readNumber(stream, matchBy) || !BoundedRead::readNumber(stream, matchNum))
        return stream;
    for (bool& f : flags) {
        if (!BoundedRead::readBool(stream, f))
            return stream;
    }
    Target read;
    read.setName(texts[0]);
    read.setClassName(texts[1]);
    read.setChildName(texts[2]);
    read.setChildClassName(texts[3]);
    read.setExecutable(texts[4]);
    read.setSession(texts[5]);
    read.setMatchBy(matchBy);
    read.setMatchNum(matchNum);
    read.setMatchHidden(flags[0]);
    read.setOneMatch(flags[1]);
    read.setSubMatch(flags[2]);
    read.setTopmost(flags[3]);
    read.setUseVar(flags[4]);
    target.assign(read);
    return stream;
}

} // namespace Nortavex
