#pragma once

#include "shared/event.h"
#include "shared/texthash.h"

#include <QList>
#include <QString>

#include <list>
#include <vector>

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
    // The table points into the list itself.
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

    int size() const { return int(m_order.size()); }
    bool isFull() const { return size() >= m_limit; }
    // The kinds, the least recently seen first; payloads are not part of a kind.
    QList<Event> events() const;

private:
    // Every kind listed has one slot in an open-addressed table of its hash: finding a kind is
    // one probe or a few, however many kinds there are and however long ago it was seen, and
    // the table keeps no copy of a text. Linear probing; a slot freed moves the ones after it
    // back, so that no probe ever passes a hole.
    struct Slot {
        std::list<Event>::iterator at;
        uint hash = 0;
        bool used = false;
    };
    static uint hashOf(const Event& event, uint textHashed)
    {
        const quint64 d = quint64(event.device());
        return textHashed ^ (uint(d) * 0x9E3779B1u) ^ uint(d >> 32) ^ (uint(event.modifier()) * 0x85EBCA77u);
    }
    static uint hashOf(const Event& event) { return hashOf(event, textHash(event.eventString())); }
    size_t home(uint hash) const { return size_t((quint64(hash) * 0x9E3779B97F4A7C15ull) >> m_shift); }
    // The slot of the event's kind, or of the hole where it would go.
    size_t find(const Event& event, uint hash) const;
    void insert(std::list<Event>::iterator at, uint hash);
    void erase(size_t slot);
    // Room for `count` kinds at most three in four slots full, and never less than 16 slots.
    void rehash(int count);
    void dropOldest(QList<Event>* dropped);
    // `hash`: hashOf(event); the table has slots.
    bool seenAgainAt(const Event& event, uint hash);

    int m_limit;
    // Least recently seen first.
    std::list<Event> m_order;
    std::vector<Slot> m_slots;
    // 64 less the bits of a slot's number.
    int m_shift = 64;
};

} // namespace Nortavex
