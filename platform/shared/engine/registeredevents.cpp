#include "shared/registeredevents.h"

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
    m_index.remove(keyOf(oldest));
    if (dropped)
        dropped->append(oldest);
    m_order.pop_front();
}

bool RegisteredEvents::touch(const Event& event, QList<Event>* added, QList<Event>* dropped)
{
    const Key key = keyOf(event);
    const auto found = m_index.constFind(key);
    if (found != m_index.constEnd()) {
        // Seen again: the newest now. Splicing keeps the iterator in the index valid.
        m_order.splice(m_order.end(), m_order, found.value());
        return false;
    }
    while (size() >= m_limit)
        dropOldest(dropped);
    // The list is of kinds: the payloads of the first event of a kind are not part of it.
    m_order.emplace_back(event.eventString(), event.device(), event.modifier());
    m_index.insert(key, std::prev(m_order.end()));
    if (added)
        added->append(m_order.back());
    return true;
}

bool RegisteredEvents::remove(const Event& event)
{
    const auto found = m_index.find(keyOf(event));
    if (found == m_index.end())
        return false;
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
