#pragma once

#include "x10com/x10com.h"

// The X10 COM driver's class, its command interface and its event interface.
extern const CLSID CLSID_X10Interface; // {001000AF-2DEF-0002-10B6-DC5BA692C858}
extern const IID IID_IX10Interface; // {001000AF-3DEF-0003-10B6-DC5BA692C858}
extern const IID IID_IX10InterfaceEvents; // {001000AF-3DEF-0004-10B6-DC5BA692C858}

namespace X10
{
// The driver object; the plug-in only holds it and reaches its connection points.
class IX10Interface : public IUnknown
{
};

// Events the driver raises. Only the first carries anything the plug-in reads: the command text,
// its value and its source; the remaining arguments are reserved.
class _IX10InterfaceEvents : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE X10Command(BSTR command, LONG reserved1, LONG value, LONG source,
        LONG reserved2, LONG reserved3, LONG reserved4, LONG reserved5, LONG reserved6, LONG reserved7)
        = 0;
    virtual HRESULT STDMETHODCALLTYPE X10HelpEvent(LONG reserved1, LONG reserved2) = 0;
};
} // namespace X10
