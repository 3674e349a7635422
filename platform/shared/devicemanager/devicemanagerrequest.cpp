#include "shared/devicemanagerrequest.h"

#include "enginelogging.h"
#include <QDebug>

namespace Nortavex
{

DeviceManagerRequest::DeviceManagerRequest(std::function<bool()> send)
    : m_send(std::move(send))
{
}

bool DeviceManagerRequest::execute()
{
    if (m_started) {
        qCDebug(lcEngine) << "DeviceManagerRequest::execute / already started";
        return false;
    }
    m_started = true;
    return m_send ? m_send() : false;
}

ControlIdsByPathCommand::ControlIdsByPathCommand(const QString& path, const QString& sender, Sender send)
    : m_path(path)
    , m_sender(sender)
    , m_send(std::move(send))
{
}

void ControlIdsByPathCommand::setControlCB(Callback callback)
{
    m_callback = std::move(callback);
}

bool ControlIdsByPathCommand::execute()
{
    if (m_started) {
        qCDebug(lcEngine) << "ControlIdsByPathCommand::execute / already started";
        return false;
    }
    m_started = true;
    return m_send ? m_send(sharedFromThis()) : false;
}

void ControlIdsByPathCommand::deliver(const QList<quint64>& ids, bool success)
{
    if (m_delivered)
        return;
    m_delivered = true;
    // The callback may drop the last outside reference; keep this object alive until it returns.
    auto self = sharedFromThis();
    Callback callback = std::move(m_callback);
    m_callback = nullptr;
    if (callback)
        callback(ids, success, false);
}

} // namespace Nortavex
