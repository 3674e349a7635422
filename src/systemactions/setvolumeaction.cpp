#include "setvolumeaction.h"

#include "setvolumedlg.h"

#include "shared/action.h"
#include "shared/commandnode.h"
#include "zandor/izandor6.h"

namespace
{
const QString Source = QStringLiteral("SetVolumeAction");
const QString ChannelPrefix = QStringLiteral("CHANNEL_");

// A control's channel number, or -1 for the master; false for anything else.
bool channelOf(const QString& control, int* channel)
{
    if (control == QLatin1String("MASTER")) {
        *channel = -1;
        return true;
    }
    if (!control.startsWith(ChannelPrefix))
        return false;
    bool ok = false;
    *channel = control.mid(ChannelPrefix.size()).toInt(&ok, 10);
    return ok;
}
} // namespace

SetVolumeAction::SetVolumeAction(Nortavex::IAudioMixer* mixer, IZandor6* host)
    : m_mixer(mixer)
    , m_host(host)
{
}

QString SetVolumeAction::name(int* nodeType)
{
    if (nodeType)
        *nodeType = 3;
    return tr("Volume Controls/Set Volume");
}

void SetVolumeAction::initAction(Nortavex::Action* action, Nortavex::Target* target)
{
    Q_UNUSED(target)
    if (action)
        action->setiValue2(QStringLiteral("10"));
}

void SetVolumeAction::setDevices(const AudioDeviceList& devices)
{
    m_devices = devices;
}

QWidget* SetVolumeAction::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    auto command = node.dynamicCast<Nortavex::CommandNode>();
    if (!command)
        return nullptr;
    return new SetVolumeDlg(m_devices, command, parent);
}

bool SetVolumeAction::readLevel(Nortavex::IAudioDevice* device, const QString& control, int* level)
{
    int channel = 0;
    if (!channelOf(control, &channel))
        return false;
    return channel < 0 ? device->getMaster(level) : device->getChannel(channel, level);
}

bool SetVolumeAction::writeLevel(Nortavex::IAudioDevice* device, const QString& control, int level)
{
    int channel = 0;
    if (!channelOf(control, &channel))
        return false;
    return channel < 0 ? device->setMaster(level) : device->setChannel(channel, level);
}

IZandorAction::Return SetVolumeAction::triggerCommand(
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    Q_UNUSED(event)
    if (!m_mixer) {
        m_host->log(IZandor6::Warning, Source, QStringLiteral("Mixer was unable to load."), node);
        return Continue;
    }
    Nortavex::Action* settings = node->action();
    const int operation = settings->iValue1().toInt(nullptr, 10);
    const int amount = settings->iValue2().toInt(nullptr, 10);
    const QString control = settings->sValue2();
    Nortavex::IAudioDevice* device = m_mixer->device(settings->sValue1());
    if (!device) {
        m_host->log(IZandor6::Warning, Source, QStringLiteral("Could not find audio device"), node);
        return Continue;
    }
    bool ok = false;
    int level = 0;
    bool muted = false;
    switch (operation) {
    case 1:
    case 2:
        ok = readLevel(device, control, &level)
            && writeLevel(device, control, operation == 1 ? level + amount : level - amount);
        break;
    case 3:
    case 4:
        ok = device->setMute(operation == 3);
        break;
    case 5:
        ok = device->getMute(&muted) && device->setMute(!muted);
        break;
    case 6:
        ok = writeLevel(device, control, amount);
        break;
    case 7:
    case 8:
    case 9:
        ok = device->setDefault(operation - 7);
        break;
    default:
        break;
    }
    if (!ok)
        m_host->log(IZandor6::Warning, Source, QStringLiteral("Failed"), node);
    return Continue;
}
