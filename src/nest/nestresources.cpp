#include "nestresources.h"

#include <QtGlobal>

void initNestResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(nest);
        return true;
    }();
    Q_UNUSED(done)
}
