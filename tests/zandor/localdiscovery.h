#pragma once

#include "shared/zandordetection.h"

#include <QUdpSocket>

// Keeps discovery of a test on 127.0.0.1 and on ports nobody else uses.
inline void useLocalDiscovery()
{
    auto freePort = []() {
        QUdpSocket probe;
        probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
        return probe.localPort();
    };
    Nortavex::ZandorDetection::Config config;
    config.bindAddress = QHostAddress::LocalHost;
    config.target = QHostAddress::LocalHost;
    config.requestPort = freePort();
    config.announcePort = freePort();
    Nortavex::ZandorDetection::setConfig(config);
}
