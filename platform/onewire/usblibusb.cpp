// The USB seam's production backend: DS2490 adapters through libusb. An adapter's path is
// "usb:<bus>-<port chain>", stable while it stays in the same socket.

#include "onewire/usblink.h"

#include <QDebug>
#include <QMutex>

#include "onewirelogging.h"
#include <libusb.h>

namespace OneWire
{
namespace
{
    constexpr int VendorId = 0x04FA;
    constexpr int ProductId = 0x2490;
    constexpr int AltSetting = 3;

    libusb_context* context()
    {
        static libusb_context* ctx = [] {
            libusb_context* c = nullptr;
            if (libusb_init(&c) != 0) {
                qCDebug(lcOneWire) << "OneWire::usb / libusb could not start";
                return static_cast<libusb_context*>(nullptr);
            }
            return c;
        }();
        return ctx;
    }

    QString pathOf(libusb_device* device)
    {
        uint8_t ports[8];
        const int count = libusb_get_port_numbers(device, ports, 8);
        QStringList chain;
        for (int i = 0; i < count; ++i)
            chain << QString::number(ports[i]);
        return QStringLiteral("usb:%1-%2")
            .arg(libusb_get_bus_number(device))
            .arg(chain.join(QLatin1Char('.')));
    }

    template <typename F> void forEachAdapter(F f)
    {
        libusb_context* ctx = context();
        if (!ctx)
            return;
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(ctx, &list);
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor d;
            if (libusb_get_device_descriptor(list[i], &d) == 0 && d.idVendor == VendorId
                && d.idProduct == ProductId)
                if (!f(list[i]))
                    break;
        }
        if (list)
            libusb_free_device_list(list, 1);
    }

    class LibusbLink : public UsbLink
    {
    public:
        explicit LibusbLink(libusb_device_handle* handle)
            : m_handle(handle)
        {
        }
        ~LibusbLink() override
        {
            libusb_release_interface(m_handle, 0);
            libusb_close(m_handle);
        }
        bool control(int request, int value, int index) override
        {
            return seen(
                       libusb_control_transfer(m_handle, LIBUSB_REQUEST_TYPE_VENDOR | LIBUSB_RECIPIENT_DEVICE,
                           uint8_t(request), uint16_t(value), uint16_t(index), nullptr, 0, 1000))
                >= 0;
        }
        bool bulkOut(const QByteArray& data) override
        {
            int done = 0;
            QByteArray copy = data;
            return seen(libusb_bulk_transfer(m_handle, 0x02, reinterpret_cast<unsigned char*>(copy.data()),
                       copy.size(), &done, 1000))
                == 0
                && done == data.size();
        }
        QByteArray bulkIn(int length, int timeoutMs) override
        {
            QByteArray data(length, 0);
            int done = 0;
            const int rc = seen(libusb_bulk_transfer(m_handle, 0x83,
                reinterpret_cast<unsigned char*>(data.data()), length, &done, unsigned(timeoutMs)));
            if (rc != 0 && rc != LIBUSB_ERROR_TIMEOUT)
                return {};
            return data.left(done);
        }
        QByteArray status(int timeoutMs) override
        {
            QByteArray data(32, 0);
            int done = 0;
            if (seen(libusb_interrupt_transfer(m_handle, 0x81, reinterpret_cast<unsigned char*>(data.data()),
                    data.size(), &done, unsigned(timeoutMs)))
                != 0)
                return {};
            return data.left(done);
        }
        bool isGone() override { return m_gone; }

    private:
        int seen(int rc)
        {
            if (rc == LIBUSB_ERROR_NO_DEVICE)
                m_gone = true;
            return rc;
        }

        libusb_device_handle* m_handle;
        bool m_gone = false;
    };

    UsbBackend libusbBackend()
    {
        UsbBackend b;
        b.list = [] {
            QStringList paths;
            forEachAdapter([&paths](libusb_device* device) {
                paths << pathOf(device);
                return true;
            });
            return paths;
        };
        b.open = [](const QString& path) -> std::unique_ptr<UsbLink> {
            std::unique_ptr<UsbLink> link;
            forEachAdapter([&](libusb_device* device) {
                if (pathOf(device) != path)
                    return true;
                libusb_device_handle* handle = nullptr;
                if (libusb_open(device, &handle) != 0)
                    return false;
                // The kernel's own 1-Wire driver may hold the adapter; it is given back on release.
                libusb_set_auto_detach_kernel_driver(handle, 1);
                if (libusb_claim_interface(handle, 0) != 0
                    || libusb_set_interface_alt_setting(handle, 0, AltSetting) != 0) {
                    libusb_close(handle);
                    return false;
                }
                link.reset(new LibusbLink(handle));
                return false;
            });
            return link;
        };
        return b;
    }

    UsbBackend defaultBackend()
    {
        const QString sockets = qEnvironmentVariable("ZANDOR_DS2490_SOCKETS");
        if (!sockets.isEmpty())
            return socketUsbBackend(sockets.split(QLatin1Char(':'), Qt::SkipEmptyParts));
        return libusbBackend();
    }

    UsbBackend& current()
    {
        static UsbBackend backend = defaultBackend();
        return backend;
    }
} // namespace

void setUsbBackend(const UsbBackend& backend)
{
    current() = (backend.list && backend.open) ? backend : defaultBackend();
}

const UsbBackend& usbBackend()
{
    return current();
}
} // namespace OneWire
