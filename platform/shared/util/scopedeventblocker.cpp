#include "shared/scopedeventblocker.h"

namespace Nortavex
{

ScopedEventBlocker::ScopedEventBlocker(QObject* object)
{
    block(object);
}

ScopedEventBlocker::ScopedEventBlocker(std::initializer_list<QObject*> objects)
{
    for (QObject* object : objects)
        block(object);
}

ScopedEventBlocker::ScopedEventBlocker(const QList<QObject*>& objects)
{
    for (QObject* object : objects)
        block(object);
}

ScopedEventBlocker::~ScopedEventBlocker()
{
    // Reverse order, so that an object listed twice ends in its original state.
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it) {
        if (it->object)
            it->object->blockSignals(it->wasBlocked);
    }
}

void ScopedEventBlocker::block(QObject* object)
{
    if (!object)
        return;
    m_entries.append({ object, object->blockSignals(true) });
}

} // namespace Nortavex
