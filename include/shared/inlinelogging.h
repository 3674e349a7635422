#pragma once

#include <QLoggingCategory>

// A logging category defined in a header: for libraries whose sources tests also compile one by
// one, so that no separate definition file has to follow each source into every test.
#define ZANDOR_INLINE_LOGGING_CATEGORY(function, name)                                                       \
    inline const QLoggingCategory& function()                                                                \
    {                                                                                                        \
        static const QLoggingCategory category(name);                                                        \
        return category;                                                                                     \
    }
