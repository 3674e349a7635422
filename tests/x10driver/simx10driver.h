#pragma once

#include "x10com/x10interface.h"

#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

// A simulated X10 COM driver for tests: created through the class registry, it offers the event
// connection point and notifies its sink from a thread of its own. Unadvise waits for a
// notification in flight, so a sink is never called after Unadvise has returned.
class SimX10Driver : public X10::IX10Interface, public IConnectionPointContainer, public IConnectionPoint
{
public:
    struct Options {
        bool noConnectionPoint = false; // FindConnectionPoint fails
        bool refuseAdvise = false; // Advise fails
    };
    // Registers the class; every creation makes a new driver with these options.
    static void install(Options options);
    static void install() { install(Options()); }
    static void uninstall();
    // The driver made last (null before); the count of drivers alive.
    static SimX10Driver* last();
    static int alive();
    static int created();

    // One notification from the driver's own thread; returns when it was delivered.
    void notify(const QString& text, LONG value, LONG source);
    // Notifications as fast as possible from the driver's thread until stopStorm or Unadvise.
    void startStorm();
    void stopStorm();
    int delivered() const { return m_delivered.load(); }
    bool advised() const;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override;
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;

private:
    explicit SimX10Driver(Options options);
    ~SimX10Driver() override;
    void deliver(const QString& text, LONG value, LONG source);

    Options m_options;
    std::atomic<ULONG> m_refs { 0 };
    mutable std::mutex m_sinkMutex; // held for each notification and by Unadvise
    X10::_IX10InterfaceEvents* m_sink = nullptr;
    DWORD m_cookie = 0;
    std::thread m_storm;
    std::atomic<bool> m_storming { false };
    std::atomic<int> m_delivered { 0 };
};
