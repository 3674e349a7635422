#pragma once

#include <QList>
#include <QObject>
#include <QSharedPointer>

#include "zandor/iqueryinterface.h"

class IZandor6;
class IZandorDevice;

#define IZandorPlugin6_iid "com.nortavex.Plugin.Zandor/6.0"

// The class a plug-in library exports. Both hosts call devices() once each; every call makes
// new, parentless device objects that the calling host then owns.
class IZandorPlugin6 : public QObject, public IQueryInterface
{
    Q_OBJECT
public:
    explicit IZandorPlugin6(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~IZandorPlugin6() override = default;

    virtual QList<QSharedPointer<IZandorDevice>> devices(IZandor6* host) const = 0;
};

Q_DECLARE_INTERFACE(IZandorPlugin6, IZandorPlugin6_iid)
