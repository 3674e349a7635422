#pragma once

#include <QString>

namespace Nortavex
{

// The persistent key-value store of the back end as a client sees it. A front end keeps a
// local copy of the pairs it preloaded; the back end answers from the store itself. Both
// implementations also have the Qt signal valueChanged(QString key, QString value).
class IKVCommands
{
public:
    virtual ~IKVCommands() = default;

    // Fetches every pair whose key matches the wildcard pattern ("*" = all) into the local copy.
    virtual bool preload(const QString& pattern, quint64 timeout = 1000) = 0;
    // The value known locally; empty when unknown.
    virtual QString value(const QString& key) const = 0;
    virtual bool contains(const QString& key) const = 0;
    // Stores the value in the back end; every client then learns it through valueChanged.
    virtual bool setValue(const QString& key, const QString& value, quint64 timeout = 1000) = 0;
};

} // namespace Nortavex
