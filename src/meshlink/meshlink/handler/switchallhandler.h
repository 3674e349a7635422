#pragma once

#include "meshlink/handler/icommandclasshandler.h"

namespace Meshlink
{

// Keeps the node's Switch All mode, and sends all-on / all-off to every node.
class SwitchAllHandler : public ICommandClassHandler
{
    Q_OBJECT
public:
    explicit SwitchAllHandler(QWeakPointer<Node> node);

    quint8 mode() const { return m_mode; }
    void setMode(quint8 mode);
    void setModeInternal(quint8 mode, bool send);
    bool loadMode();
    void get();
    void switchAllOn();
    void switchAllOff();

    void start() override;
    bool onCommand(Meshlink::CommandPtr command) override;
    bool canPoll() const override { return false; }
    QString name() const override;
    quint16 commandClassId() const override { return 0x27; }

public slots:
    void onPoll() override;

signals:
    void modeChanged(quint8 mode);

private:
    void save();

    quint8 m_mode = 0;
};

} // namespace Meshlink
