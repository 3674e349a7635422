#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The USB seam under the DS2490 build: one opened adapter (vendor control requests on endpoint 0,
// bulk data out on endpoint 2 and in on endpoint 3, status packets on interrupt endpoint 1).
// Production opens adapters with libusb; adapters served by another process on this machine are
// reached over local sockets (ZANDOR_DS2490_SOCKETS).
namespace OneWire
{
class UsbLink
{
public:
    virtual ~UsbLink() = default;
    virtual bool control(int request, int value, int index) = 0;
    virtual bool bulkOut(const QByteArray& data) = 0;
    // Up to length bytes; empty on time-out.
    virtual QByteArray bulkIn(int length, int timeoutMs) = 0;
    // One status packet (16 status bytes, then result bytes); empty on time-out.
    virtual QByteArray status(int timeoutMs) = 0;
    // The adapter went away (unplugged): every transfer fails from now on.
    virtual bool isGone() { return false; }
};

struct UsbBackend {
    std::function<QStringList()> list;
    std::function<std::unique_ptr<UsbLink>(const QString& path)> open;
};

// Transfers carried as packets over a connected local packet socket (see usbsocket.cpp for the
// packets); `owned` closes the socket with the link.
std::unique_ptr<UsbLink> socketUsbLink(int fd, bool owned);
// Adapters answering at the given local sockets, which are also their paths.
UsbBackend socketUsbBackend(const QStringList& paths);

// Replaces the backend (an empty one restores the default: the sockets named by
// ZANDOR_DS2490_SOCKETS when that is set, else libusb).
void setUsbBackend(const UsbBackend& backend);
const UsbBackend& usbBackend();
} // namespace OneWire
