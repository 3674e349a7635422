#pragma once

#include "meshlink/handler/icommandclasshandler.h"

namespace Meshlink
{

// Reads the battery level of a node.
class BatteryHandler : public ICommandClassHandler
{
    Q_OBJECT
public:
    explicit BatteryHandler(QWeakPointer<Node> node);

    quint8 value() const { return m_value; }
    bool isValid() const { return m_valid; }
    void get();

    void start() override;
    bool onCommand(Meshlink::CommandPtr command) override;
    QString name() const override;
    quint16 commandClassId() const override { return 0x80; }

public slots:
    void onPoll() override;

signals:
    void valueChanged(quint8 value);

private:
    void apply(quint8 value);

    quint8 m_value = 0;
    bool m_valid = false;
};

} // namespace Meshlink
