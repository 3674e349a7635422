#pragma once

#include "shared/basenode.h"

#include <limits>

namespace Nortavex
{

// An event trigger: which device and event text (plain or a regular expression) and which key
// modifiers make the macro that holds it run.
class EventNode : public BaseNode
{
    Q_OBJECT
    Q_PROPERTY(qint64 device READ device WRITE setDevice)
    Q_PROPERTY(QString eventString READ eventString WRITE setEventString)
    Q_PROPERTY(bool useRegExp READ useRegExp WRITE setUseRegExp)
    Q_PROPERTY(int antiRepeat READ antiRepeat WRITE setAntiRepeat)
    Q_PROPERTY(bool invert READ invert WRITE setInvert)
    Q_PROPERTY(int keyMod READ keyMod WRITE setKeyMod)
public:
    enum Modifier { Down = 1, Up = 2, Repeat = 4 };
    Q_ENUM(Modifier)

    explicit EventNode(QObject* parent = nullptr);
    int nodeType() const override { return EventNodeType; }

    qint64 device() const { return m_device; }
    const QString& eventString() const { return m_eventString; }
    bool useRegExp() const { return m_useRegExp; }
    int antiRepeat() const { return m_antiRepeat; }
    bool invert() const { return m_invert; }
    int keyMod() const { return m_keyMod; }

    // When the engine last let a match through (its clock), for anti-repeat; not part of the
    // node's content.
    static constexpr qint64 NeverMatched = std::numeric_limits<qint64>::min();
    qint64 lastMatch() const { return m_lastMatch; }
    void setLastMatch(qint64 time) { m_lastMatch = time; }

public slots:
    void setDevice(qint64 device);
    void setEventString(const QString& eventString);
    void setUseRegExp(bool useRegExp);
    // Milliseconds during which a repeat of a match is ignored.
    void setAntiRepeat(int antiRepeat);
    void setInvert(bool invert);
    void setKeyMod(int keyMod);

protected:
    void copyContent(const BaseNode& other) override;

private:
    qint64 m_device = 0;
    QString m_eventString;
    bool m_useRegExp = false;
    int m_antiRepeat = 0;
    bool m_invert = false;
    int m_keyMod = 0;
    qint64 m_lastMatch = NeverMatched;
};

typedef QSharedPointer<EventNode> EventNodePtr;

} // namespace Nortavex
