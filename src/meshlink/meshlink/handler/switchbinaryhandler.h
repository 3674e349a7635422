#pragma once

#include "meshlink/handler/icommandclasshandler.h"

namespace Meshlink
{

// Keeps the on/off state of a Binary Switch.
class SwitchBinaryHandler : public ICommandClassHandler
{
    Q_OBJECT
    Q_PROPERTY(bool value READ value WRITE setValue NOTIFY valueChanged)
public:
    explicit SwitchBinaryHandler(QWeakPointer<Node> node);

    void setValue(bool value, bool send);
    void get();

    void start() override;
    bool onCommand(Meshlink::CommandPtr command) override;
    QString name() const override;
    quint16 commandClassId() const override { return 0x25; }

public slots:
    void setValue(bool value);
    bool value() const { return m_value; }
    void onPoll() override;

signals:
    void valueChanged(bool value);

private:
    void save();
    void setNodeStatus(bool ok);

    bool m_value = false;
};

} // namespace Meshlink
