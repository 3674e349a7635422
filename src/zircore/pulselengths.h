#pragma once

#include <QList>

class PulseGroup;

// Sorts durations into groups of similar length, in order of creation.
class PulseLengths
{
public:
    explicit PulseLengths(double tolerance);
    virtual ~PulseLengths();

    // Joins the first group the value is close to, or starts a new one (left empty for 0).
    void add(quint32 value);
    const QList<PulseGroup*>& groups() const { return m_groups; }

private:
    PulseLengths(const PulseLengths&) = delete;
    PulseLengths& operator=(const PulseLengths&) = delete;

    double m_tolerance;
    QList<PulseGroup*> m_groups;
};
