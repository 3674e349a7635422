// A small stand-in for the HID library: one process-wide list of attached sticks, the feature
// reports written to them, and what the next reads return. Thread-safe: the transport reads
// from its poller thread.
#include "fakehidapi.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <hidapi.h>
#include <mutex>

struct hid_device_ {
    int index;
};

namespace
{

struct State {
    std::mutex mutex;
    QStringList sticks;
    QList<QByteArray> reads;
    QList<QByteArray> sent;
    QList<std::chrono::steady_clock::time_point> polls;
    bool failWrite = false;
    bool failRead = false;
    int open = 0;
};

State& state()
{
    static State s;
    return s;
}

const wchar_t* const ErrorText = L"stand-in HID error";

} // namespace

namespace FakeHid
{

void reset()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().sticks.clear();
    state().reads.clear();
    state().sent.clear();
    state().polls.clear();
    state().failWrite = false;
    state().failRead = false;
}

void attach(const QString& serial)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().sticks << serial;
}

void queueRead(const QByteArray& report)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().reads << report;
}

void failNextWrite()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().failWrite = true;
}

void failReads(bool fail)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().failRead = fail;
}

QList<QByteArray> sentReports()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().sent;
}

QList<std::chrono::steady_clock::time_point> polls()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().polls;
}

int openDevices()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().open;
}

} // namespace FakeHid

extern "C" {

int HID_API_EXPORT hid_init(void)
{
    return 0;
}

int HID_API_EXPORT hid_exit(void)
{
    return 0;
}

struct hid_device_info HID_API_EXPORT* hid_enumerate(unsigned short vendor_id, unsigned short product_id)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    if (vendor_id != 0x1B5F || product_id != 0x0001)
        return nullptr;
    hid_device_info* first = nullptr;
    hid_device_info** tail = &first;
    for (const QString& serial : qAsConst(state().sticks)) {
        auto* info = static_cast<hid_device_info*>(calloc(1, sizeof(hid_device_info)));
        info->vendor_id = vendor_id;
        info->product_id = product_id;
        const std::wstring text = serial.toStdWString();
        info->serial_number = static_cast<wchar_t*>(calloc(text.size() + 1, sizeof(wchar_t)));
        wcscpy(info->serial_number, text.c_str());
        *tail = info;
        tail = &info->next;
    }
    return first;
}

void HID_API_EXPORT hid_free_enumeration(struct hid_device_info* devs)
{
    while (devs) {
        hid_device_info* next = devs->next;
        free(devs->serial_number);
        free(devs);
        devs = next;
    }
}

hid_device HID_API_EXPORT* hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t*)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    if (vendor_id != 0x1B5F || product_id != 0x0001 || state().sticks.isEmpty())
        return nullptr;
    ++state().open;
    return new hid_device_ { 0 };
}

void HID_API_EXPORT hid_close(hid_device* dev)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    if (dev)
        --state().open;
    delete dev;
}

int HID_API_EXPORT hid_send_feature_report(hid_device*, const unsigned char* data, size_t length)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    if (state().failWrite) {
        state().failWrite = false;
        return -1;
    }
    state().sent << QByteArray(reinterpret_cast<const char*>(data), int(length));
    return int(length);
}

int HID_API_EXPORT hid_get_feature_report(hid_device*, unsigned char* data, size_t length)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().polls << std::chrono::steady_clock::now();
    if (state().failRead)
        return -1;
    memset(data, 0, length);
    data[0] = 0x05;
    if (!state().reads.isEmpty()) {
        const QByteArray report = state().reads.takeFirst();
        memcpy(data, report.constData(), std::min(length, size_t(report.size())));
    }
    return int(length);
}

const wchar_t HID_API_EXPORT* hid_error(hid_device*)
{
    return ErrorText;
}

} // extern "C"
