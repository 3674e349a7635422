#pragma once

#include <QString>

class QObject;

// Base of every plug-in and host interface. Whoever hands an object out of queryInterface
// calls its ref() first; a caller that keeps it only for one task calls deref() when done.
class IQueryInterface
{
public:
    virtual ~IQueryInterface() = default;
    virtual void* queryInterface(const QString& iid, QObject* parent)
    {
        Q_UNUSED(iid)
        Q_UNUSED(parent)
        return nullptr;
    }
    virtual void ref() { }
    virtual void deref() { }
};
