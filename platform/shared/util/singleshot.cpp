#include "shared/singleshot.h"

#include <QPointer>

namespace Nortavex {

void SingleShot::singleShot(int ms, std::function<void()> function, QObject* context)
{
    auto* shot = new SingleShot(std::move(function), context);
    shot->start(ms);
}

SingleShot::SingleShot(std::function<void()> function, QObject* parent)
    : SingleShot(std::move(function), true, parent)
{
}

SingleShot::SingleShot(std::function<void()> function, bool autoDelete, QObject* parent)
    : QObject(parent)
    , m_function(std::move(function))
    , m_autoDelete(autoDelete)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SingleShot::onTimeout);
}

SingleShot::~SingleShot()
{
    m_function = nullptr;
    m_timer.stop();
}

void SingleShot::start(int ms)
{
    m_timer.start(ms < 0 ? 0 : ms);
}

void SingleShot::onTimeout()
{
    // The function may delete our context (and with it, as a child, this object): detach
    // first so that nothing here is touched after the call returns.
    QPointer<SingleShot> self(this);
    if (m_autoDelete)
        setParent(nullptr);
    std::function<void()> function = m_function;
    if (function)
        function();
    if (m_autoDelete && self)
        self->deleteLater();
}

} // namespace Nortavex
