#pragma once

#include <QString>

#include <cstring>

namespace Nortavex
{

// Drawn once per process: event texts come from devices and the network, and which slot of a
// table a text takes is not theirs to choose. One value in the library, not one per module that
// includes this: a hash taken in a test or plug-in must meet the library's tables.
extern const quint64 TextHashSeed;

// A hash of an event text for the engine's own tables: inline and four UTF-16 units a step, as
// one is taken for every event and serves every table the event probes.
inline uint textHash(const QString& text)
{
    const ushort* p = reinterpret_cast<const ushort*>(text.constData());
    int n = text.size();
    quint64 h = 0x9E3779B97F4A7C15ull ^ TextHashSeed ^ quint64(n);
    for (; n >= 4; n -= 4, p += 4) {
        quint64 four;
        std::memcpy(&four, p, sizeof four);
        h = (h ^ four) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    for (; n > 0; --n, ++p)
        h = (h ^ *p) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
    return uint(h);
}

// Equality of two texts without the library call: most texts compared here are short.
inline bool sameText(const QString& a, const QString& b)
{
    const int n = a.size();
    return n == b.size()
        && (a.constData() == b.constData() || std::memcmp(a.constData(), b.constData(), size_t(n) * 2) == 0);
}

} // namespace Nortavex
