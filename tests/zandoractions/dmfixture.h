#pragma once

// The core actions and the test plug-in in a real engine, with the test plug-in's component (one
// control of each kind, on "Test device" without location) published in its device manager.

#include "actionsfixture.h"

#include "shared/devicecollection.h"
#include "shared/devicemanagerstorage.h"
#include "shared/idevicemanagercommands.h"
#include "shared/idevicemanagerrequest.h"
#include "zandor/izandor6private.h"
#include "zandor/izandorcomponentmanager.h"
#include "zandor/izandordevice.h"

#include <QtTest>

namespace DmFixture
{

using namespace Nortavex;
using namespace ActionsFixture;

struct DmEngine : ActionsEngine {
    IZandor6Private* hostPrivate = nullptr;

    DmEngine()
    {
        if (!ok)
            return;
        ok = false;
        hostPrivate
            = static_cast<IZandor6Private*>(engine().queryInterface(IZandor6Private::interfaceId, nullptr));
        QSharedPointer<IZandorDevice> device = engine().pluginManager()->device(TestDeviceId, true);
        bool published = false;
        if (!hostPrivate || !device
            || !QMetaObject::invokeMethod(device.data(), "publishComponent", Qt::DirectConnection,
                Q_RETURN_ARG(bool, published), Q_ARG(QString, QStringLiteral("Lab")))
            || !published)
            return;
        QList<quint64> ids;
        ok = QTest::qWaitFor([&] {
            ids.clear();
            storage()->getControlIdsByPath(QStringLiteral("///Test device///*"), ids);
            return ids.size() == 8;
        });
    }
    ~DmEngine()
    {
        if (hostPrivate)
            hostPrivate->deref();
    }

    DeviceManagerStorage* storage() { return hostPrivate->deviceManagerStorage(); }

    quint64 controlId(const QString& name)
    {
        QList<quint64> ids;
        storage()->getControlIdsByPath(QStringLiteral("///Test device///") + name, ids);
        return ids.value(0);
    }

    QString value(quint64 id)
    {
        QString current;
        storage()->getControlValue(id, current);
        return current;
    }

    // Sets the value through the plug-in and waits until the plug-in got it and the store holds it.
    bool setValue(quint64 id, const QString& value)
    {
        const int before = received().size();
        if (auto request
            = hostPrivate->deviceManagerCommands()->changeControlValue(id, value, QStringLiteral("test")))
            request->execute();
        return QTest::qWaitFor([&] { return received().size() > before && this->value(id) == value; });
    }

    DeviceCollection* collection()
    {
        QSharedPointer<IZandorDevice> device = engine().pluginManager()->device(TestDeviceId, true);
        return device && device->componentManager() ? device->componentManager()->deviceCollection()
                                                    : nullptr;
    }

    // What reached the plug-in's collection: (control id, value, sender) in order.
    QList<QVariantMap> received()
    {
        QList<QVariantMap> all;
        if (DeviceCollection* c = collection())
            for (const QVariant& entry : c->property("receivedValues").toList())
                all << entry.toMap();
        return all;
    }
};

} // namespace DmFixture
