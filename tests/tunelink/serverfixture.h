#pragma once

#include "classictunelink.h"
#include "mediaserverpeer.h"

#include <QtTest>

// A media server object connected to the scripted server, past the hello.
struct ServerFixture {
    TestDefaults defaults;
    MediaServerPeer peer;
    ClassicTunelink server { QStringLiteral("127.0.0.1"), peer.port(), nullptr };

    bool open()
    {
        QSignalSpy connected(&server, &ITunelink::isConnectedChanged);
        server.connect();
        if (!peer.waitForConnection())
            return false;
        if (peer.takeLine() != "MVPI S 2.0.0.0 1\n" || peer.takeLine() != "CFG CHARACTER_ENCODING UTF8\n")
            return false;
        return connected.count() == 1 || connected.wait();
    }
    // Sends lines and returns once the client has read them.
    bool script(const QByteArray& bytes) { return peer.sendAndWaitRead(bytes, server.client()); }
    ClassicTunelinkZone* zone(int i) const
    {
        return qobject_cast<ClassicTunelinkZone*>(server.zones().value(i));
    }
};
