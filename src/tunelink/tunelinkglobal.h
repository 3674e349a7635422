#pragma once

#include <QtGlobal>

#if defined(TUNELINK_LIBRARY)
#define TUNELINK_EXPORT Q_DECL_EXPORT
#else
#define TUNELINK_EXPORT Q_DECL_IMPORT
#endif
