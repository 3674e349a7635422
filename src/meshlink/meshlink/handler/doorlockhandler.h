#pragma once

#include "meshlink/handler/icommandclasshandler.h"

namespace Meshlink
{

// Reads and sets the operation mode of a door lock.
class DoorLockHandler : public ICommandClassHandler
{
    Q_OBJECT
public:
    explicit DoorLockHandler(QSharedPointer<Node> node);

    quint8 lockMode() const { return m_lockMode; }
    bool isValid() const { return m_valid; }
    static QString lockModeName(quint8 mode);
    void setLockMode(quint8 mode);
    void setLockModeInternal(quint8 mode, bool send);
    void get();

    void start() override;
    bool onCommand(Meshlink::CommandPtr command) override;
    QString name() const override;
    quint16 commandClassId() const override { return 0x62; }

public slots:
    void onPoll() override;

signals:
    void lockModeChanged(quint8 mode);

private:
    void store(quint8 mode);

    quint8 m_lockMode = 0;
    bool m_valid = false;
};

} // namespace Meshlink
