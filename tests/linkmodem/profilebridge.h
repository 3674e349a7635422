#pragma once

#include "backendhost.h"
#include "insteonintelligence.h"

#include <QScopedPointer>

// The profile bridge the back end gives a controller, on a Lua state that finds the small
// profile module of data/profiles.
struct ProfileBridge {
    ZandorTest::BackEndHost host;
    QScopedPointer<InsteonIntelligence> intelligence;

    ProfileBridge()
    {
        host.lua().setModuleDirectories({ QStringLiteral(ZANDOR_TEST_DATA_DIR "/profiles") });
        host.lua().reset();
        intelligence.reset(new InsteonIntelligence(&host));
    }
};
