#include "simx10driver.h"

namespace
{
std::atomic<SimX10Driver*> lastDriver { nullptr };
std::atomic<int> aliveDrivers { 0 };
std::atomic<int> createdDrivers { 0 };
} // namespace

void SimX10Driver::install(Options options)
{
    X10Com::registerClass(CLSID_X10Interface, [options](REFIID riid, void** object) -> HRESULT {
        auto* driver = new SimX10Driver(options);
        driver->AddRef();
        const HRESULT hr = driver->QueryInterface(riid, object);
        driver->Release();
        return hr;
    });
}

void SimX10Driver::uninstall()
{
    X10Com::unregisterClass(CLSID_X10Interface);
}

SimX10Driver* SimX10Driver::last()
{
    return lastDriver.load();
}

int SimX10Driver::alive()
{
    return aliveDrivers.load();
}

int SimX10Driver::created()
{
    return createdDrivers.load();
}

SimX10Driver::SimX10Driver(Options options)
    : m_options(options)
{
    ++aliveDrivers;
    ++createdDrivers;
    lastDriver = this;
}

SimX10Driver::~SimX10Driver()
{
    stopStorm();
    --aliveDrivers;
    SimX10Driver* self = this;
    lastDriver.compare_exchange_strong(self, nullptr);
}

HRESULT SimX10Driver::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown || riid == IID_IX10Interface)
        *object = static_cast<X10::IX10Interface*>(this);
    else if (riid == IID_IConnectionPointContainer)
        *object = static_cast<IConnectionPointContainer*>(this);
    else if (riid == IID_IConnectionPoint)
        *object = static_cast<IConnectionPoint*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG SimX10Driver::AddRef()
{
    return ++m_refs;
}

ULONG SimX10Driver::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT SimX10Driver::FindConnectionPoint(REFIID riid, IConnectionPoint** point)
{
    if (!point)
        return E_POINTER;
    *point = nullptr;
    if (m_options.noConnectionPoint || riid != IID_IX10InterfaceEvents)
        return CONNECT_E_NOCONNECTION;
    *point = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

HRESULT SimX10Driver::GetConnectionInterface(IID* iid)
{
    if (!iid)
        return E_POINTER;
    *iid = IID_IX10InterfaceEvents;
    return S_OK;
}

HRESULT SimX10Driver::GetConnectionPointContainer(IConnectionPointContainer** container)
{
    if (!container)
        return E_POINTER;
    *container = static_cast<IConnectionPointContainer*>(this);
    AddRef();
    return S_OK;
}

HRESULT SimX10Driver::Advise(IUnknown* sink, DWORD* cookie)
{
    if (!sink || !cookie)
        return E_POINTER;
    if (m_options.refuseAdvise)
        return CONNECT_E_CANNOTCONNECT;
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    if (m_sink)
        return CONNECT_E_ADVISELIMIT;
    void* events = nullptr;
    if (FAILED(sink->QueryInterface(IID_IX10InterfaceEvents, &events)))
        return CONNECT_E_CANNOTCONNECT;
    m_sink = static_cast<X10::_IX10InterfaceEvents*>(events);
    m_cookie = 7;
    *cookie = m_cookie;
    return S_OK;
}

HRESULT SimX10Driver::Unadvise(DWORD cookie)
{
    m_storming = false;
    X10::_IX10InterfaceEvents* sink = nullptr;
    {
        // Waits for a notification in flight.
        std::lock_guard<std::mutex> lock(m_sinkMutex);
        if (!m_sink || cookie != m_cookie)
            return CONNECT_E_NOCONNECTION;
        sink = m_sink;
        m_sink = nullptr;
        m_cookie = 0;
    }
    sink->Release();
    return S_OK;
}

bool SimX10Driver::advised() const
{
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    return m_sink != nullptr;
}

void SimX10Driver::deliver(const QString& text, LONG value, LONG source)
{
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    if (!m_sink)
        return;
    BSTR command = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()), unsigned(text.size()));
    m_sink->X10Command(command, 0, value, source, 0, 0, 0, 0, 0, 0);
    m_sink->X10HelpEvent(0, 0);
    SysFreeString(command);
    ++m_delivered;
}

void SimX10Driver::notify(const QString& text, LONG value, LONG source)
{
    std::thread worker([this, text, value, source] { deliver(text, value, source); });
    worker.join();
}

void SimX10Driver::startStorm()
{
    stopStorm();
    m_storming = true;
    m_storm = std::thread([this] {
        int n = 0;
        while (m_storming.load()) {
            deliver(QStringLiteral("A%1 ON").arg(n % 16 + 1), n % 64, 1);
            ++n;
        }
    });
}

void SimX10Driver::stopStorm()
{
    m_storming = false;
    if (m_storm.joinable())
        m_storm.join();
}
