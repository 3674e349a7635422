#pragma once

// One frame of a learned code: from its first mark to the long space that ends it (both
// indices into the durations, inclusive), and how often a frame of this kind was seen.
class PulseFrame
{
public:
    PulseFrame() = default;
    PulseFrame(int first, int last, int count)
        : m_first(first)
        , m_last(last)
        , m_count(count)
    {
    }

    int first() const { return m_first; }
    int last() const { return m_last; }
    int size() const { return m_last - m_first + 1; }
    int count() const { return m_count; }
    void addOccurrence() { ++m_count; }

private:
    int m_first = 0;
    int m_last = -1;
    int m_count = 0;
};
