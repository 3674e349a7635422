#pragma once

#include <QVector>

// Durations of similar length and their running average.
class PulseGroup
{
public:
    explicit PulseGroup(double tolerance);

    // A non-zero value is close to an empty group, or when it differs from the average by
    // at most the tolerance of the larger of the two.
    bool isClose(quint32 value) const;
    void add(quint32 value);

    int count() const { return m_values.size(); }
    double average() const { return m_average; }
    const QVector<quint32>& values() const { return m_values; }

private:
    QVector<quint32> m_values;
    double m_average = 0.0;
    double m_sum = 0.0;
    double m_tolerance;
};
