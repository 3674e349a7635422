#pragma once

#include <QLoggingCategory>

// Diagnostics of the TellStick Lua module.
inline const QLoggingCategory& lcTellbridge()
{
    static const QLoggingCategory category("zandor.tellbridge");
    return category;
}
