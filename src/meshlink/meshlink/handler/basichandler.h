#pragma once

#include "meshlink/handler/icommandclasshandler.h"

namespace Meshlink
{

// Reads and writes the one Basic value of a node or end point.
class BasicHandler : public ICommandClassHandler
{
    Q_OBJECT
public:
    explicit BasicHandler(QWeakPointer<Node> node);

    quint8 value() const { return m_value; }
    bool isValid() const { return m_valid; }
    void setValue(quint8 value);
    void setValue(quint8 value, bool send);
    void set(quint8 value);
    void get();

    void start() override;
    bool onCommand(Meshlink::CommandPtr command) override;
    QString name() const override;
    quint16 commandClassId() const override { return 0x20; }

public slots:
    void onPoll() override;

signals:
    void valueChanged(quint8 value);

private:
    bool isNodeAwake() const;
    void apply(quint8 value);

    quint8 m_value = 0;
    bool m_valid = false;
};

} // namespace Meshlink
