#pragma once

#include <QString>

#include <cstring>

namespace Nortavex
{

// A hash of an event text for the engine's own tables: inline and two UTF-16 units a step, as
// one is taken for every event. Not seeded: the tables it serves are built from the node tree,
// and an event only probes them.
inline uint textHash(const QString& text)
{
    const ushort* p = reinterpret_cast<const ushort*>(text.constData());
    int n = text.size();
    uint h = 0x811C9DC5u ^ uint(n);
    for (; n >= 2; n -= 2, p += 2) {
        uint two;
        std::memcpy(&two, p, sizeof two);
        h = (h ^ two) * 0x9E3779B1u;
        h ^= h >> 15;
    }
    if (n)
        h = (h ^ *p) * 0x9E3779B1u;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    return h;
}

// Equality of two texts without the library call: most texts compared here are short.
inline bool sameText(const QString& a, const QString& b)
{
    const int n = a.size();
    return n == b.size()
        && (a.constData() == b.constData() || std::memcmp(a.constData(), b.constData(), size_t(n) * 2) == 0);
}

} // namespace Nortavex
