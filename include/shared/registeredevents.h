#pragma once

#include "shared/event.h"
#include "shared/texthash.h"

#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <list>

namespace Nortavex
{

// The kinds of event (device, modifier, text) the engine has seen or been told of, for the
// front ends' event palette. A home meets new texts all the time (a value or a code inside an
// event text), so the list is bounded: when it is full, the kind seen least recently makes room.
// Looking a kind up, marking it seen and adding one take constant time.
class RegisteredEvents
{
public:
    static constexpr int DefaultLimit = 10000;

    explicit RegisteredEvents(int limit = DefaultLimit);
    // The recent slots point into the list itself.
    RegisteredEvents(const RegisteredEvents&) = delete;
    RegisteredEvents& operator=(const RegisteredEvents&) = delete;

    int limit() const { return m_limit; }
    // A lower limit drops the least recently seen kinds at once; they are appended to `dropped`.
    void setLimit(int limit, QList<Event>* dropped);

    // Marks the event's kind as seen now. A new kind is listed (and appended to `added`), the
    // least recently seen ones making room for it (appended to `dropped`). True when it is new.
    bool touch(const Event& event, QList<Event>* added, QList<Event>* dropped);
    // Marks the event's kind as seen now when it is listed; false (and nothing changed) when not.
    // `hash`: textHash() of the event's text.
    bool seenAgain(const Event& event, uint hash);
    // Takes the kind off the list; false when it was not listed.
    bool remove(const Event& event);
    bool contains(const Event& event) const;

    int size() const { return int(m_index.size()); }
    bool isFull() const { return size() >= m_limit; }
    // The kinds, the least recently seen first; payloads are not part of a kind.
    QList<Event> events() const;

private:
    struct Key {
        qint64 device;
        int modifier;
        QString eventString;
        bool operator==(const Key& o) const
        {
            return device == o.device && modifier == o.modifier && sameText(eventString, o.eventString);
        }
    };
    friend uint qHash(const Key& key, uint seed)
    {
        return qHash(key.eventString, seed) ^ qHash(key.device, seed) ^ uint(key.modifier);
    }
    static Key keyOf(const Event& event)
    {
        return Key { event.device(), event.modifier(), event.eventString() };
    }
    void dropOldest(QList<Event>* dropped);
    // The kinds seen most recently, each in the slot of its hash, found without the table's
    // lookup: a stream of a few kinds in turn meets the same ones again and again, and events
    // from up to about as many devices as there are slots each keep one (32 KiB).
    struct Recent {
        std::list<Event>::iterator at;
        qint64 device = 0;
        int modifier = 0;
        uint hash = 0;
        bool used = false;
    };
    static constexpr int RecentSlots = 1024;
    static int recentSlot(uint hash, qint64 device, int modifier)
    {
        return int((hash ^ (uint(quint64(device)) * 0x9E3779B1u) ^ uint(modifier)) & (RecentSlots - 1));
    }
    // Before a kind leaves the list.
    void forget(std::list<Event>::iterator at);

    int m_limit;
    // Least recently seen first.
    std::list<Event> m_order;
    QHash<Key, std::list<Event>::iterator> m_index;
    std::array<Recent, RecentSlots> m_recent;
};

} // namespace Nortavex
