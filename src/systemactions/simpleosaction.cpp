#include "simpleosaction.h"

#include "executer.h"
#include "simpleosactiondlg.h"

#include "desktop/system.h"
#include "script/luaparsestring.h"
#include "shared/action.h"
#include "shared/boundedread.h"
#include "shared/commandnode.h"
#include "shared/streamhelpers.h"
#include "shared/target.h"
#include "zandor/izandor6.h"

#include "systemactionslogging.h"
#include <QDebug>
#include <QSound>

namespace
{
const QString Source = QStringLiteral("SystemActions");

QString expand(IZandor6* host, const QString& owner, const QString& text)
{
    auto lua = host->getLua(owner);
    return lua ? Nortavex::Script::LuaParseString::parse(lua, text) : text;
}
} // namespace

SimpleOSAction::SimpleOSAction(int subType, IZandor6* host)
    : m_subType(subType)
    , m_host(host)
{
}

QString SimpleOSAction::name(int* nodeType)
{
    if (nodeType)
        *nodeType = 3;
    switch (m_subType) {
    case MonitorOff:
        return tr("Monitor/Off");
    case MonitorOn:
        return tr("Monitor/On");
    case ScreenSaver:
        return tr("Monitor/ScreenSaver");
    case PlayWav:
        return tr("System/Play Wav");
    case ShutDown:
        return tr("System/ShutDown");
    case PowerOff:
        return tr("System/PowerOff");
    case LogOff:
        return tr("System/LogOff");
    case Reboot:
        return tr("System/Reboot");
    case Execute:
        return tr("System/Execute");
    case EjectMedia:
        return tr("System/Eject Media");
    case LoadMedia:
        return tr("System/Load Media");
    default:
        return QString();
    }
}

void SimpleOSAction::initAction(Nortavex::Action* action, Nortavex::Target* target)
{
    Q_UNUSED(action)
    Q_UNUSED(target)
}

QWidget* SimpleOSAction::createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node)
{
    auto command = node.dynamicCast<Nortavex::CommandNode>();
    if (!command)
        return nullptr;
    QStringList labels;
    QString filter;
    bool links = false;
    switch (m_subType) {
    case PlayWav:
        labels << tr("Wav File");
        filter = QStringLiteral("Wav Files (*.wav);;All Files(*.*)");
        break;
    case Execute:
        labels << tr("File to execute") << tr("Parameters");
        filter = QStringLiteral("Executable Files (*.exe *.bat *.com *.cmd);;All Files (*.*)");
        links = true;
        break;
    case EjectMedia:
    case LoadMedia:
        labels << tr("Drive Name");
        break;
    default:
        break;
    }
    return new SimpleOsActionDlg(labels, true, filter, links, m_host, command, parent);
}

IZandorAction::Return SimpleOSAction::triggerCommand(
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    Nortavex::Action* action = node->action();
    const QString session = node->target()->session();
    if (m_host->isBackEnd() && !session.isEmpty()) {
        QByteArray payload;
        if (m_subType == PlayWav) {
            payload
                = expand(m_host, QStringLiteral("SimpleOsAction::triggerCommand::PlayWav"), action->sValue1())
                      .toUtf8();
        } else if (m_subType == Execute) {
            QString program;
            QString parameters;
            {
                auto lua = m_host->getLua(QStringLiteral("SimpleOSAction::triggerCommand::Execute"));
                program = lua ? Nortavex::Script::LuaParseString::parse(lua, action->sValue1())
                              : action->sValue1();
                parameters = lua ? Nortavex::Script::LuaParseString::parse(lua, action->sValue2())
                                 : action->sValue2();
            }
            auto stream = Nortavex::makeStream(payload, QIODevice::WriteOnly);
            *stream << program << parameters;
        }
        m_host->frontEndTrigger(node->fileId(), node->id(), event, session, payload);
        return Continue;
    }
    switch (m_subType) {
    case MonitorOff:
        BroadcastSystemMessage(WM_SYSCOMMAND, SC_MONITORPOWER, 2);
        break;
    case MonitorOn:
        BroadcastSystemMessage(WM_SYSCOMMAND, SC_MONITORPOWER, -1);
        break;
    case ScreenSaver:
        BroadcastSystemMessage(WM_SYSCOMMAND, SC_SCREENSAVE, 0);
        break;
    case PlayWav:
        playSound(
            expand(m_host, QStringLiteral("SimpleOsAction::triggerCommand::PlayWav"), action->sValue1()));
        break;
    case ShutDown:
        if (!exitWindows(EWX_SHUTDOWN))
            m_host->log(IZandor6::Error, Source, QStringLiteral("Shutdown failed"), node);
        break;
    case PowerOff:
        if (!exitWindows(EWX_SHUTDOWN | EWX_POWEROFF))
            m_host->log(IZandor6::Error, Source, QStringLiteral("Power off failed"), node);
        break;
    case LogOff:
        if (!exitWindows(EWX_LOGOFF))
            m_host->log(IZandor6::Error, Source, QStringLiteral("Log off failed"), node);
        break;
    case Reboot:
        if (!exitWindows(EWX_REBOOT))
            m_host->log(IZandor6::Error, Source, QStringLiteral("Reboot failed"), node);
        break;
    case Execute: {
        auto lua = m_host->getLua(QStringLiteral("SimpleOSAction::triggerCommand::Execute"));
        const QString program
            = lua ? Nortavex::Script::LuaParseString::parse(lua, action->sValue1()) : action->sValue1();
        const QString parameters
            = lua ? Nortavex::Script::LuaParseString::parse(lua, action->sValue2()) : action->sValue2();
        execute(program, parameters, node, event);
        break;
    }
    case EjectMedia:
        media(node, true);
        break;
    case LoadMedia:
        media(node, false);
        break;
    default:
        break;
    }
    return Continue;
}

void SimpleOSAction::frontEndTriggerCommand(QSharedPointer<Nortavex::CommandNode> node,
    QSharedPointer<Nortavex::Event> event, const QString& session, const QByteArray& payload)
{
    Q_UNUSED(session)
    switch (m_subType) {
    case PlayWav:
        playSound(QString::fromUtf8(payload));
        break;
    case Execute: {
        QByteArray bytes = payload;
        auto stream = Nortavex::makeStream(bytes, QIODevice::ReadOnly);
        QString program;
        QString parameters;
        if (Nortavex::BoundedRead::readValues(*stream, program, parameters))
            execute(program, parameters, node, event);
        else
            qCWarning(lcSystemActions)
                << "SimpleOsAction::frontEndTriggerCommand / the command does not decode";
        break;
    }
    case EjectMedia:
        media(node, true);
        break;
    case LoadMedia:
        media(node, false);
        break;
    default:
        triggerCommand(node, event);
        break;
    }
}

void SimpleOSAction::media(QSharedPointer<Nortavex::CommandNode> node, bool eject)
{
    if (ejectMedia(node->action()->sValue1(), eject))
        m_host->log(
            IZandor6::Message, Source, eject ? QStringLiteral("Ejected") : QStringLiteral("Loaded"), node);
    else
        m_host->log(IZandor6::Error, Source, QStringLiteral("Eject failed"), node);
}

void SimpleOSAction::playSound(const QString& file)
{
    QSound::play(file);
}

void SimpleOSAction::execute(const QString& file, const QString& parameters,
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event)
{
    auto* runner = new Executer(file, parameters, m_host, node, event, this);
    runner->run();
}

bool setPrivilege(const QString& name, bool enable)
{
    return EnablePrivilege(name, enable);
}

bool exitWindows(int flags)
{
    if (!setPrivilege(QStringLiteral("SeShutdownPrivilege"), true))
        return false;
    const bool ok = ExitWindowsEx(UINT(flags), 0) == 1;
    setPrivilege(QStringLiteral("SeShutdownPrivilege"), false);
    return ok;
}

bool ejectMedia(QString drive, bool eject)
{
    // A drive is named by its device path, mount point or device name; empty is the first
    // optical drive.
    if (drive.size() > 99) {
        qCDebug(lcSystemActions) << "SimpleOSAction::ejectMedia / drive name too long";
        return false;
    }
    const QString path = DriveDevicePath(drive);
    if (path.isEmpty())
        return false;
    return eject ? ejectVolume(path) : loadMedia(path);
}

bool ejectVolume(const QString& path)
{
    return EjectDrive(path);
}

bool loadMedia(const QString& path)
{
    return LoadDrive(path);
}
