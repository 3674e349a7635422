#include "signalblocker.h"

#include <QObject>

namespace Meshlink
{

SignalBlocker::SignalBlocker(QObject* o1, QObject* o2, QObject* o3, QObject* o4, QObject* o5, QObject* o6,
    QObject* o7, QObject* o8, QObject* o9, QObject* o10)
{
    for (QObject* o : { o1, o2, o3, o4, o5, o6, o7, o8, o9, o10 }) {
        if (o) {
            m_objects << o;
            o->blockSignals(true);
        }
    }
}

SignalBlocker::~SignalBlocker()
{
    for (QObject* o : qAsConst(m_objects))
        o->blockSignals(false);
}

} // namespace Meshlink
