#include "uirtlinkdefaults.h"

#include <QCoreApplication>

UirtlinkDefaults& UirtlinkDefaults::instance()
{
    static UirtlinkDefaults defaults;
    return defaults;
}

QString UirtlinkDefaults::library() const
{
    return libraryPath.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/libuuirtdrv.so")
                                 : libraryPath;
}
