#pragma once

#include "heldport.h"
#include "shared/zandordetection.h"

#include <QUdpSocket>

// Keeps discovery of a test on 127.0.0.1 and on ports nobody else uses: held for the whole run
// of the test program, so that no other program takes them before the test's own sockets bind.
inline void useLocalDiscovery()
{
    static ZandorTest::HeldUdpPort requests;
    static ZandorTest::HeldUdpPort announcements;
    Nortavex::ZandorDetection::Config config;
    config.bindAddress = QHostAddress::LocalHost;
    config.target = QHostAddress::LocalHost;
    config.requestPort = requests.port();
    config.announcePort = announcements.port();
    Nortavex::ZandorDetection::setConfig(config);
}
