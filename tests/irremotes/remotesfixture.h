#pragma once

// The real engine with the remotes, ZIR and USB-UIRT plug-ins: a ZIR-4 on the loopback HID peer,
// a USB-UIRT on its emulator, and one remote whose buttons send through either.

#include "enginefixture.h"
#include "loopbackhid.h"
#include "uirtemulator.h"
#include "zirmanager.h"

#include "shared/ccfvalue.h"
#include "shared/devicemanagerruntime.h"
#include "shared/devicemanagerstorage.h"
#include "shared/pluginmanager.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace RemotesFixture
{

using namespace Nortavex;

constexpr quint64 ZirId = 123;
constexpr quint64 RemotesId = 130;
constexpr quint64 UirtId = 75;

inline QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

struct Rig {
    QSharedPointer<LoopbackHidBackend> hid { new LoopbackHidBackend };
    UirtEmulator uirt;
    QTemporaryDir plugins;
    std::unique_ptr<EngineFixture::Fixture> f { new EngineFixture::Fixture };
    ZIRHidDeviceInfo zir4 = LoopbackHidBackend::zir4(QStringLiteral("E2E"));
    quint64 remoteId = 0;

    bool start()
    {
        ZIRTimings timings;
        timings.readTimeoutMs = 5;
        timings.eventSliceMs = 5;
        timings.discoveryIntervalMs = 20;
        ZIRManager::setProcessDefaults(hid, timings);
        hid->plug(zir4);
        qputenv("ZANDOR_UIRT_PORT", uirt.portName().toLocal8Bit());
        for (const char* name : { "libZIR.so", "libirremotes.so", "libuirtlink.so" }) {
            const QString file = QString::fromLatin1(name);
            if (!QFile::copy(QStringLiteral(ZANDOR_PLUGIN_DIR "/") + file, plugins.filePath(file)))
                return false;
        }
        f->settings->setEnabledDevices({ ZirId, RemotesId, UirtId });
        f->engine->pluginManager()->setPluginDirectory(plugins.path());
        if (!f->engine->start())
            return false;
        DeviceManagerRuntime* dm = f->engine->deviceManager();
        for (quint64 plugin : { ZirId, UirtId, RemotesId }) {
            Component description;
            description.setName(QStringLiteral("Plug-in %1").arg(plugin));
            description.setPluginId(plugin);
            if (plugin == RemotesId) {
                auto tv = new Device(&description);
                tv->setName(QStringLiteral("TV"));
            }
            Component* stored = dm->addComponent(description, QString());
            if (!stored)
                return false;
            if (plugin == RemotesId)
                remoteId = stored->findDevices(QString()).value(0)->id();
        }
        // The transmitters publish their outputs.
        return QTest::qWaitFor(
            [this] { return output(QStringLiteral("port_2")) && output(QStringLiteral("Z1")); });
    }
    ~Rig()
    {
        f->engine->shutdown();
        f.reset();
        ZIRManager::setProcessDefaults({});
    }

    DeviceManagerRuntime* dm() { return f->engine->deviceManager(); }
    LoopbackHidPeer* zirPeer() { return hid->peer(zir4.path); }

    // The id of the transmitter output with this internal id.
    quint64 output(const QString& internalId)
    {
        for (const ComponentPtr& component : dm()->storage()->components()) {
            if (component->pluginId() == RemotesId)
                continue;
            for (Device* device : component->findDevices(QString())) {
                for (Control* control : device->controls()) {
                    if (control->internalId() == internalId)
                        return control->id();
                }
            }
        }
        return 0;
    }

    // A button of the remote sending odd and even through the output.
    quint64 addButton(
        const QString& name, quint64 output, const QString& odd, const QString& even, int repeats)
    {
        CCFValue value;
        value.setOddCCF(odd);
        value.setEvenCCF(even);
        value.setRepeats(repeats);
        Control description;
        description.setName(name);
        description.setDeviceId(remoteId);
        description.setDtype(Control::BUTTON);
        description.setDconfig(value.serialize());
        description.setInternalId(QString::number(output));
        Control* stored = dm()->addControl(description, QString());
        return stored ? stored->id() : 0;
    }
};

} // namespace RemotesFixture
