#pragma once

#include <QObject>

class QDataStream;

namespace Nortavex
{

// The state counter settings of a command or macro: the node runs on state `begin` of every
// `count` triggers, or on all others when inverted.
class NodeState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY changed)
    Q_PROPERTY(int begin READ begin WRITE setBegin NOTIFY changed)
    Q_PROPERTY(bool invert READ invert WRITE setInvert NOTIFY changed)
public:
    explicit NodeState(QObject* parent = nullptr);

    int count() const { return m_count; }
    int begin() const { return m_begin; }
    bool invert() const { return m_invert; }
    // Where the engine's counter stands (1..count, 0 before the first trigger); not one of the
    // settings: never copied, compared or stored.
    int step() const { return m_step; }
    void setStep(int step) { m_step = step; }

    void setCount(int count);
    void setBegin(int begin);
    void setInvert(bool invert);

    // Whether every trigger passes, whatever the counter: a count of one, not gated off.
    bool alwaysPasses() const { return m_count <= 1 && (m_begin == 1) != m_invert; }

    // Copies the three settings and reports one change when anything differed.
    void assign(const NodeState& other);
    NodeState& operator=(const NodeState& other)
    {
        assign(other);
        return *this;
    }
    bool operator==(const NodeState& other) const;

signals:
    void changed();

private:
    int m_count = 1;
    int m_begin = 1;
    bool m_invert = false;
    int m_step = 0;
};

QDataStream& operator<<(QDataStream& stream, const NodeState& state);
QDataStream& operator>>(QDataStream& stream, NodeState& state);

} // namespace Nortavex
