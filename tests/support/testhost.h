#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "backendhost.h"
#include "frontendhost.h"
#include "pluginlibrary.h"

class IZandorPlugin6;

namespace ZandorTest
{

// Both halves of the system in one test process: a back end and one or more front ends, joined
// by an in-memory relay that hands a device's outbound(device, message, bytes) through the
// event loop to inbound() of the same device on the other side (back end to every front end,
// front end to the back end), unchanged and in order. Front-end triggers reach the front ends
// of the named session.
//
//     ZandorTest::TestHost host;
//     QVERIFY(host.loadPlugin(ZandorTest::PluginLibrary::testPluginPath()));
//     auto device = host.frontEnd()->device(9001);
class TestHost : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* defaultSession = "testhost|tester";

    // A back end and one front end of defaultSession.
    explicit TestHost(QObject* parent = nullptr);
    ~TestHost() override;

    BackEndHost* backEnd() { return m_backEnd; }
    FrontEndHost* frontEnd(int index = 0) { return m_frontEnds.value(index); }
    QList<FrontEndHost*> frontEnds() const { return m_frontEnds; }
    FrontEndHost* addFrontEnd(const QString& session);

    // Loads the library, takes devices() once per host and initialises and starts them all.
    bool loadPlugin(const QString& fileName, QString* error = nullptr);
    bool loadPlugin(IZandorPlugin6* plugin);
    // The back end gets the file, every front end its own copy.
    bool addFile(QSharedPointer<Nortavex::FileNode> file);

signals:
    // A message passed the relay (toBackEnd false: back end to front ends).
    void relayed(bool toBackEnd, quint64 deviceId, quint64 msgId, QByteArray message);

private:
    void join(FrontEndHost* frontEnd);
    void updateSessions();

    BackEndHost* m_backEnd;
    QList<FrontEndHost*> m_frontEnds;
};

} // namespace ZandorTest
