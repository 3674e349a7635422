#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <initializer_list>

namespace Nortavex
{

// Blocks the signals of the given objects while alive and then restores each object's previous
// state (objects destroyed meanwhile are skipped).
class ScopedEventBlocker
{
public:
    explicit ScopedEventBlocker(QObject* object);
    ScopedEventBlocker(std::initializer_list<QObject*> objects);
    explicit ScopedEventBlocker(const QList<QObject*>& objects);
    ~ScopedEventBlocker();

    ScopedEventBlocker(const ScopedEventBlocker&) = delete;
    ScopedEventBlocker& operator=(const ScopedEventBlocker&) = delete;

private:
    void block(QObject* object);

    struct Entry {
        QPointer<QObject> object;
        bool wasBlocked;
    };
    QList<Entry> m_entries;
};

} // namespace Nortavex
