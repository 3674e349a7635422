#include "x10com/x10com.h"
#include "x10com/x10interface.h"

#include <QMap>
#include <QMutex>
#include <QString>

#include <atomic>
#include <cstdlib>
#include <cstring>

const IID IID_IUnknown = { 0x00000000, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };
const IID IID_IConnectionPointContainer
    = { 0xB196B284, 0xBAB4, 0x101A, { 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07 } };
const IID IID_IConnectionPoint
    = { 0xB196B286, 0xBAB4, 0x101A, { 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07 } };
const CLSID CLSID_X10Interface
    = { 0x001000AF, 0x2DEF, 0x0002, { 0x10, 0xB6, 0xDC, 0x5B, 0xA6, 0x92, 0xC8, 0x58 } };
const IID IID_IX10Interface
    = { 0x001000AF, 0x3DEF, 0x0003, { 0x10, 0xB6, 0xDC, 0x5B, 0xA6, 0x92, 0xC8, 0x58 } };
const IID IID_IX10InterfaceEvents
    = { 0x001000AF, 0x3DEF, 0x0004, { 0x10, 0xB6, 0xDC, 0x5B, 0xA6, 0x92, 0xC8, 0x58 } };

namespace
{
struct Registry {
    QMutex mutex;
    QList<QPair<GUID, X10Com::ClassFactory>> classes;
};

Registry& registry()
{
    static Registry r;
    return r;
}

std::atomic<long> liveStrings { 0 };
} // namespace

namespace X10Com
{
bool registerClass(REFCLSID clsid, ClassFactory factory)
{
    if (!factory)
        return false;
    QMutexLocker lock(&registry().mutex);
    for (auto& entry : registry().classes) {
        if (entry.first == clsid) {
            entry.second = std::move(factory);
            return true;
        }
    }
    registry().classes.append({ clsid, std::move(factory) });
    return true;
}

void unregisterClass(REFCLSID clsid)
{
    QMutexLocker lock(&registry().mutex);
    for (int i = 0; i < registry().classes.size(); ++i) {
        if (registry().classes.at(i).first == clsid) {
            registry().classes.removeAt(i);
            return;
        }
    }
}
} // namespace X10Com

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, LPVOID* object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if ((context & CLSCTX_ALL) == 0)
        return REGDB_E_CLASSNOTREG;
    X10Com::ClassFactory factory;
    {
        QMutexLocker lock(&registry().mutex);
        for (const auto& entry : qAsConst(registry().classes))
            if (entry.first == clsid)
                factory = entry.second;
    }
    if (!factory)
        return REGDB_E_CLASSNOTREG;
    return factory(riid, object);
}

BSTR SysAllocStringLen(const OLECHAR* text, unsigned length)
{
    // Length prefix (bytes, as on Windows), the characters and a terminating zero.
    auto* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + (size_t(length) + 1) * sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    const uint32_t bytes = uint32_t(length * sizeof(OLECHAR));
    std::memcpy(block, &bytes, sizeof bytes);
    auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof(uint32_t));
    if (text)
        std::memcpy(chars, text, length * sizeof(OLECHAR));
    else
        std::memset(chars, 0, length * sizeof(OLECHAR));
    chars[length] = 0;
    ++liveStrings;
    return chars;
}

BSTR SysAllocString(const OLECHAR* text)
{
    if (!text)
        return nullptr;
    unsigned length = 0;
    while (text[length])
        ++length;
    return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text)
{
    if (!text)
        return;
    --liveStrings;
    std::free(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}

unsigned SysStringLen(BSTR text)
{
    if (!text)
        return 0;
    uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<char*>(text) - sizeof(uint32_t), sizeof bytes);
    return bytes / sizeof(OLECHAR);
}

long X10ComLiveStrings()
{
    return liveStrings.load();
}

int WideCharToMultiByte(unsigned codePage, DWORD flags, const OLECHAR* text, int length, char* out,
    int outSize, const char* defaultChar, int* usedDefault)
{
    Q_UNUSED(flags)
    Q_UNUSED(defaultChar)
    if (usedDefault)
        *usedDefault = 0;
    if (codePage != CP_ACP || !text || length < -1 || outSize < 0)
        return 0;
    bool withZero = false;
    if (length == -1) {
        length = 0;
        while (text[length])
            ++length;
        withZero = true;
    }
    QByteArray utf8 = QString::fromUtf16(text, length).toUtf8();
    if (withZero)
        utf8.append('\0');
    if (outSize == 0)
        return utf8.size();
    if (!out || outSize < utf8.size())
        return 0;
    std::memcpy(out, utf8.constData(), size_t(utf8.size()));
    return utf8.size();
}
