#include "waitaction.h"

#include "desktop/findwindows.h"

WaitAction::WaitAction(IZandor6* host, const Nortavex::Target& target, int timeoutMs,
    std::function<void()> resume, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_resume(std::move(resume))
{
    m_target.assign(target);
    m_timeoutTimer.setSingleShot(true);
    m_timeoutTimer.setInterval(timeoutMs);
    m_checkTimer.setSingleShot(false);
    connect(&m_timeoutTimer, &QTimer::timeout, this, &WaitAction::onTimeout);
    connect(&m_checkTimer, &QTimer::timeout, this, &WaitAction::onCheckForWindow);
    if (!m_target.topmost()) {
        m_checkTimer.setInterval(500);
        m_checkTimer.start();
        onCheckForWindow();
    }
    m_timeoutTimer.start();
}

WaitAction::~WaitAction() = default;

void WaitAction::onCheckForWindow()
{
    FindWindows finder;
    if (finder.fastMatch(&m_target) && !finder.children().isEmpty() && !m_fired)
        finish();
}

void WaitAction::onTimeout()
{
    if (!m_fired)
        finish();
}

void WaitAction::finish()
{
    m_checkTimer.stop();
    m_timeoutTimer.stop();
    m_fired = true;
    m_resume();
    emit fired();
}
