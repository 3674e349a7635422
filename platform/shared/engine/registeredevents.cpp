#include "shared/registeredevents.h"

#include "shared/texthash.h"

namespace Nortavex
{

RegisteredEvents::RegisteredEvents(int limit)
    : m_limit(qMax(1, limit))
{
}

void RegisteredEvents::setLimit(int limit, QList<Event>* dropped)
{
    m_limit = qMax(1, limit);
    while (size() > m_limit)
        dropOldest(dropped);
}

void RegisteredEvents::dropOldest(QList<Event>* dropped)
{
    if (m_order.empty())
        return;
    const Event& oldest = m_order.front();
    forget(m_order.begin());
    m_index.remove(keyOf(oldest));
    if (dropped)
        dropped->append(oldest);
    m_order.pop_front();
}

void RegisteredEvents::forget(std::list<Event>::iterator at)
{
    Recent& recent = m_recent[recentSlot(textHash(at->eventString()), at->device(), at->modifier())];
    if (recent.used && recent.at == at)
        recent.used = false;
}

bool RegisteredEvents::seenAgain(const Event& event, uint hash)
{
    // A slot filled under another hash would never be cleared when its kind leaves.
    Q_ASSERT(hash == textHash(event.eventString()));
    // The newest kind is always in its slot: a stream of one kind is found here too.
    Recent& recent = m_recent[recentSlot(hash, event.device(), event.modifier())];
    if (recent.used && recent.hash == hash && recent.device == event.device()
        && recent.modifier == event.modifier() && sameText(recent.at->eventString(), event.eventString())) {
        // The newest now. Splicing keeps every iterator valid.
        if (std::next(recent.at) != m_order.end())
            m_order.splice(m_order.end(), m_order, recent.at);
        return true;
    }
    const auto found = m_index.constFind(keyOf(event));
    if (found == m_index.constEnd())
        return false;
    m_order.splice(m_order.end(), m_order, found.value());
    recent = Recent { found.value(), event.device(), event.modifier(), hash, true };
    return true;
}

bool RegisteredEvents::touch(const Event& event, QList<Event>* added, QList<Event>* dropped)
{
    const uint hash = textHash(event.eventString());
    if (seenAgain(event, hash))
        return false;
    const Key key = keyOf(event);
    while (size() >= m_limit)
        dropOldest(dropped);
    // The list is of kinds: the payloads of the first event of a kind are not part of it.
    m_order.emplace_back(event.eventString(), event.device(), event.modifier());
    m_index.insert(key, std::prev(m_order.end()));
    // Looked up after making room: the slot may have been one of those dropped.
    m_recent[recentSlot(hash, event.device(), event.modifier())]
        = Recent { std::prev(m_order.end()), event.device(), event.modifier(), hash, true };
    if (added)
        added->append(m_order.back());
    return true;
}

bool RegisteredEvents::remove(const Event& event)
{
    const auto found = m_index.find(keyOf(event));
    if (found == m_index.end())
        return false;
    forget(found.value());
    m_order.erase(found.value());
    m_index.erase(found);
    return true;
}

bool RegisteredEvents::contains(const Event& event) const
{
    return m_index.contains(keyOf(event));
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
