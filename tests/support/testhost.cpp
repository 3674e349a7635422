#include "testhost.h"

#include "shared/filenode.h"
#include "shared/metatypes.h"
#include "zandor/izandorplugin6.h"

namespace ZandorTest
{

TestHost::TestHost(QObject* parent)
    : QObject(parent)
{
    Nortavex::registerMetaTypes();
    m_backEnd = new BackEndHost(this);
    connect(m_backEnd, &HostBase::outboundMessage, this,
        [this](quint64 deviceId, quint64 msgId, QByteArray message) {
            emit relayed(false, deviceId, msgId, message);
        });
    addFrontEnd(QLatin1String(defaultSession));
}

TestHost::~TestHost()
{
    // Front ends first, as they go away before the engine does.
    qDeleteAll(m_frontEnds);
    m_frontEnds.clear();
    delete m_backEnd;
    m_backEnd = nullptr;
}

FrontEndHost* TestHost::addFrontEnd(const QString& session)
{
    auto frontEnd = new FrontEndHost(session, this);
    m_frontEnds.append(frontEnd);
    join(frontEnd);
    updateSessions();
    return frontEnd;
}

void TestHost::join(FrontEndHost* frontEnd)
{
    frontEnd->setBackEnd(m_backEnd);
    // Queued both ways, as over a connection: never inside the sender's emit, always in order.
    connect(m_backEnd, &HostBase::outboundMessage, frontEnd, &HostBase::deliver, Qt::QueuedConnection);
    connect(frontEnd, &HostBase::outboundMessage, m_backEnd, &HostBase::deliver, Qt::QueuedConnection);
    connect(frontEnd, &HostBase::outboundMessage, this,
        [this](quint64 deviceId, quint64 msgId, QByteArray message) {
            emit relayed(true, deviceId, msgId, message);
        });
    connect(m_backEnd, &BackEndHost::frontEndTriggerSent, frontEnd, &FrontEndHost::onFrontEndTrigger);
}

void TestHost::updateSessions()
{
    QStringList sessions;
    for (FrontEndHost* frontEnd : qAsConst(m_frontEnds))
        sessions << frontEnd->session();
    m_backEnd->setSessions(sessions);
    for (FrontEndHost* frontEnd : qAsConst(m_frontEnds))
        frontEnd->setSessions(sessions);
}

bool TestHost::loadPlugin(const QString& fileName, QString* error)
{
    IZandorPlugin6* plugin = PluginLibrary::load(fileName, error);
    return plugin && loadPlugin(plugin);
}

bool TestHost::loadPlugin(IZandorPlugin6* plugin)
{
    if (!plugin)
        return false;
    bool ok = m_backEnd->addDevices(plugin) > 0;
    for (FrontEndHost* frontEnd : qAsConst(m_frontEnds))
        ok = frontEnd->addDevices(plugin) > 0 && ok;
    ok = m_backEnd->initAll() && ok;
    for (FrontEndHost* frontEnd : qAsConst(m_frontEnds))
        ok = frontEnd->initAll() && ok;
    return ok;
}

bool TestHost::addFile(QSharedPointer<Nortavex::FileNode> file)
{
    if (!file)
        return false;
    bool ok = m_backEnd->addFile(file);
    for (FrontEndHost* frontEnd : qAsConst(m_frontEnds))
        ok = frontEnd->addFile(file->clone(true).dynamicCast<Nortavex::FileNode>()) && ok;
    return ok;
}

} // namespace ZandorTest
