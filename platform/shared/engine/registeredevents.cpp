#include "shared/registeredevents.h"

#include "shared/texthash.h"

#include <QRandomGenerator>

namespace Nortavex
{

const quint64 TextHashSeed = QRandomGenerator::system()->generate64();

RegisteredEvents::RegisteredEvents(int limit)
    : m_limit(qMax(1, limit))
{
}

void RegisteredEvents::setLimit(int limit, QList<Event>* dropped)
{
    m_limit = qMax(1, limit);
    while (size() > m_limit)
        dropOldest(dropped);
    // A table once grown for a high limit gives its room back.
    if (m_slots.size() > 64 && size_t(size()) * 16 < m_slots.size())
        rehash(size());
}

size_t RegisteredEvents::find(const Event& event, uint hash) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t i = home(hash);; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (!slot.used)
            return i;
        if (slot.hash == hash) {
            const Event& listed = *slot.at;
            if (listed.device() == event.device() && listed.modifier() == event.modifier()
                && sameText(listed.eventString(), event.eventString()))
                return i;
        }
    }
}

void RegisteredEvents::insert(std::list<Event>::iterator at, uint hash)
{
    const size_t mask = m_slots.size() - 1;
    size_t i = home(hash);
    while (m_slots[i].used)
        i = (i + 1) & mask;
    m_slots[i] = Slot { at, hash, true };
}

void RegisteredEvents::erase(size_t slot)
{
    const size_t mask = m_slots.size() - 1;
    size_t hole = slot;
    for (size_t i = (slot + 1) & mask; m_slots[i].used; i = (i + 1) & mask) {
        // A slot moves into the hole unless its own home lies between the hole and it.
        const size_t own = home(m_slots[i].hash);
        if (((i - own) & mask) >= ((i - hole) & mask)) {
            m_slots[hole] = m_slots[i];
            hole = i;
        }
    }
    m_slots[hole] = Slot();
}

void RegisteredEvents::rehash(int count)
{
    size_t room = 16;
    int bits = 4;
    while (size_t(count) * 4 > room * 3) {
        room *= 2;
        ++bits;
    }
    m_slots.assign(room, Slot());
    m_shift = 64 - bits;
    for (auto it = m_order.begin(); it != m_order.end(); ++it)
        insert(it, hashOf(*it));
}

void RegisteredEvents::dropOldest(QList<Event>* dropped)
{
    if (m_order.empty())
        return;
    const Event& oldest = m_order.front();
    const size_t at = find(oldest, hashOf(oldest));
    Q_ASSERT(m_slots[at].used);
    erase(at);
    if (dropped)
        dropped->append(oldest);
    m_order.pop_front();
}

bool RegisteredEvents::seenAgain(const Event& event, uint hash)
{
    // A slot found under another hash would never be freed when its kind leaves.
    Q_ASSERT(hash == textHash(event.eventString()));
    return !m_slots.empty() && seenAgainAt(event, hashOf(event, hash));
}

bool RegisteredEvents::seenAgainAt(const Event& event, uint hash)
{
    const Slot& slot = m_slots[find(event, hash)];
    if (!slot.used)
        return false;
    // The newest now. Splicing keeps every iterator valid.
    if (std::next(slot.at) != m_order.end())
        m_order.splice(m_order.end(), m_order, slot.at);
    return true;
}

bool RegisteredEvents::touch(const Event& event, QList<Event>* added, QList<Event>* dropped)
{
    const uint hash = hashOf(event);
    if (!m_slots.empty() && seenAgainAt(event, hash))
        return false;
    while (size() >= m_limit)
        dropOldest(dropped);
    if (size_t(size() + 1) * 4 > m_slots.size() * 3)
        rehash(size() + 1);
    // The list is of kinds: the payloads of the first event of a kind are not part of it.
    m_order.emplace_back(event.eventString(), event.device(), event.modifier());
    insert(std::prev(m_order.end()), hash);
    if (added)
        added->append(m_order.back());
    return true;
}

bool RegisteredEvents::remove(const Event& event)
{
    if (m_slots.empty())
        return false;
    const size_t at = find(event, hashOf(event));
    if (!m_slots[at].used)
        return false;
    m_order.erase(m_slots[at].at);
    erase(at);
    return true;
}

bool RegisteredEvents::contains(const Event& event) const
{
    return !m_slots.empty() && m_slots[find(event, hashOf(event))].used;
}

QList<Event> RegisteredEvents::events() const
{
    QList<Event> result;
    result.reserve(size());
    for (const Event& event : m_order)
        result.append(event);
    return result;
}

} // namespace Nortavex
