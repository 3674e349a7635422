#pragma once

#include "meshlink/handler/icommandclasshandler.h"

namespace Meshlink
{

// Keeps the level of a Multilevel Switch and the dimming duration sent with every new level.
class SwitchMultiLevelHandler : public ICommandClassHandler
{
    Q_OBJECT
    Q_PROPERTY(quint8 value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(quint8 duration READ duration WRITE setDuration NOTIFY durationChanged)
public:
    explicit SwitchMultiLevelHandler(QWeakPointer<Node> node);

    void setValue(quint8 value, bool send);
    void get();

    void start() override;
    bool onCommand(Meshlink::CommandPtr command) override;
    QString name() const override;
    quint16 commandClassId() const override { return 0x26; }

public slots:
    void setValue(quint8 value);
    quint8 value() const { return m_value; }
    void setDuration(quint8 duration);
    quint8 duration() const { return m_duration; }
    void onPoll() override;

signals:
    void valueChanged(quint8 value);
    void durationChanged(quint8 value);

private:
    void apply(quint8 level);
    void save();

    quint8 m_value = 0;
    quint8 m_duration = 5;
};

} // namespace Meshlink
