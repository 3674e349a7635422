#pragma once

#include "shared/icontrolidsbypathcommand.h"
#include "shared/idevicemanagerrequest.h"

#include <QEnableSharedFromThis>
#include <QString>
#include <functional>

namespace Nortavex
{

// A request whose arguments were taken when it was made; starting it hands them on once.
class DeviceManagerRequest : public IDeviceManagerRequest
{
public:
    explicit DeviceManagerRequest(std::function<bool()> send);

    bool execute() override;

private:
    std::function<bool()> m_send;
    bool m_started = false;
};

// Path lookup whose answer arrives later. Whoever carries it keeps the shared pointer until it
// calls deliver(), which runs the callback at most once.
class ControlIdsByPathCommand : public IControlIdsByPathCommand,
                                public QEnableSharedFromThis<ControlIdsByPathCommand>
{
public:
    typedef std::function<bool(QSharedPointer<ControlIdsByPathCommand>)> Sender;

    ControlIdsByPathCommand(const QString& path, const QString& sender, Sender send);

    void setControlCB(Callback callback) override;
    bool execute() override;

    QString path() const { return m_path; }
    QString sender() const { return m_sender; }
    void deliver(const QList<quint64>& ids, bool success);

private:
    QString m_path;
    QString m_sender;
    Sender m_send;
    Callback m_callback;
    bool m_started = false;
    bool m_delivered = false;
};

} // namespace Nortavex
