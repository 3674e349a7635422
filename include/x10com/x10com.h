#pragma once

// The small part of the COM runtime that the X10 driver plug-in calls: ids, reference-counted
// interfaces, creation by class id through a class registry, connection points, UTF-16 BSTRs and
// the ANSI conversion. No X10 driver exists on Linux, so nothing is registered unless a test
// registers a simulated one; creation then fails as on a machine without the driver.

#include <cstdint>
#include <functional>

typedef int32_t HRESULT;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef char16_t OLECHAR;
typedef OLECHAR* BSTR;
typedef void* LPVOID;

#ifndef STDMETHODCALLTYPE
#define STDMETHODCALLTYPE
#endif

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFIID;
typedef const GUID& REFCLSID;

inline bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}
inline bool operator!=(const GUID& a, const GUID& b)
{
    return !(a == b);
}
inline bool IsEqualGUID(const GUID& a, const GUID& b)
{
    return a == b;
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT CLASS_E_NOAGGREGATION = HRESULT(0x80040110u);
constexpr HRESULT REGDB_E_CLASSNOTREG = HRESULT(0x80040154u);
constexpr HRESULT CONNECT_E_NOCONNECTION = HRESULT(0x80040200u);
constexpr HRESULT CONNECT_E_ADVISELIMIT = HRESULT(0x80040201u);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = HRESULT(0x80040202u);

inline bool SUCCEEDED(HRESULT hr)
{
    return hr >= 0;
}
inline bool FAILED(HRESULT hr)
{
    return hr < 0;
}

enum CLSCTX : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
    CLSCTX_ALL = 0x17
};

constexpr unsigned CP_ACP = 0;

extern const IID IID_IUnknown;
extern const IID IID_IConnectionPointContainer;
extern const IID IID_IConnectionPoint;

class IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

class IConnectionPointContainer;

class IConnectionPoint : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
    virtual HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) = 0;
};

class IConnectionPointContainer : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) = 0;
};

// Creates an object of a registered class and answers the asked interface (one reference).
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, LPVOID* object);

namespace X10Com
{
// A class factory: makes a new object and answers riid from it (with one reference).
typedef std::function<HRESULT(REFIID riid, void** object)> ClassFactory;
// Registers a class for CoCreateInstance, replacing an earlier one; returns false for an empty factory.
bool registerClass(REFCLSID clsid, ClassFactory factory);
void unregisterClass(REFCLSID clsid);
} // namespace X10Com

// BSTRs: UTF-16 text with its length stored before it; null is an empty string.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, unsigned length);
void SysFreeString(BSTR text);
unsigned SysStringLen(BSTR text);
// The number of BSTRs allocated and not yet freed (leak checks in tests).
long X10ComLiveStrings();

// UTF-16 to the ANSI code page, which is UTF-8 here. Same contract as the Windows call for
// codePage CP_ACP, flags 0 and no default character: length -1 converts through the terminating
// zero; outSize 0 asks for the needed size; returns 0 on failure.
int WideCharToMultiByte(unsigned codePage, DWORD flags, const OLECHAR* text, int length, char* out,
    int outSize, const char* defaultChar, int* usedDefault);
