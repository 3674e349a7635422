#include "hookcore/hookcore.h"

#include <arpa/inet.h>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{

struct Hook {
    Display* display = nullptr;
    Window owner = 0;
    int port = 0;
    int wakeRead = -1;
    int wakeWrite = -1;
    int socket = -1;
    std::thread watcher;
};

std::mutex g_mutex;
Hook* g_hook = nullptr;

int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

std::vector<Window> windowList(Display* d, Window root, Atom name)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<Window> list;
    if (XGetWindowProperty(d, root, name, 0, 1 << 16, False, XA_WINDOW, &type, &format, &count, &after, &data)
            == Success
        && data && format == 32) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        list.assign(items, items + count);
    }
    if (data)
        XFree(data);
    return list;
}

std::string executableOf(Display* d, Window w)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
            &format, &count, &after, &data)
            == Success
        && data && count == 1)
        pid = *reinterpret_cast<const long*>(data);
    if (data)
        XFree(data);
    if (pid <= 0)
        return std::string();
    char path[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), path, sizeof(path) - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

void report(Hook* hook, int kind, const std::string& path)
{
    // Paths are UTF-8 on this system; the datagram carries UTF-16LE.
    std::vector<uint8_t> bytes { 0, uint8_t(kind) };
    std::u16string text;
    for (size_t i = 0; i < path.size();) {
        uint32_t c = uint8_t(path[i]);
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra)
            c &= (0x3F >> extra);
        ++i;
        for (int k = 0; k < extra && i < path.size(); ++k, ++i)
            c = (c << 6) | (uint8_t(path[i]) & 0x3F);
        if (c >= 0x10000) {
            c -= 0x10000;
            text += char16_t(0xD800 + (c >> 10));
            text += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            text += char16_t(c);
        }
    }
    text += char16_t(0);
    for (char16_t unit : text) {
        bytes.push_back(uint8_t(unit & 0xFF));
        bytes.push_back(uint8_t(unit >> 8));
    }
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(hook->port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(hook->socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
}

void watch(Hook* hook)
{
    Display* d = hook->display;
    const Window root = DefaultRootWindow(d);
    const Atom clientList = XInternAtom(d, "_NET_CLIENT_LIST", False);
    const Atom activeWindow = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(d, root, PropertyChangeMask | SubstructureNotifyMask);
    // Windows closed can no longer be asked who owned them: remember it while they live.
    std::map<Window, std::string> known;
    for (Window w : windowList(d, root, clientList))
        known[w] = executableOf(d, w);
    std::vector<Window> active = windowList(d, root, activeWindow);
    Window current = active.empty() ? 0 : active.front();
    for (;;) {
        while (XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type != PropertyNotify)
                continue;
            if (event.xproperty.atom == clientList) {
                const std::vector<Window> now = windowList(d, root, clientList);
                const std::set<Window> present(now.begin(), now.end());
                for (Window w : now)
                    if (!known.count(w)) {
                        known[w] = executableOf(d, w);
                        report(hook, 1, known[w]);
                    }
                for (auto it = known.begin(); it != known.end();) {
                    if (!present.count(it->first)) {
                        report(hook, 2, it->second);
                        it = known.erase(it);
                    } else {
                        ++it;
                    }
                }
            } else if (event.xproperty.atom == activeWindow) {
                active = windowList(d, root, activeWindow);
                const Window w = active.empty() ? 0 : active.front();
                // Managers pass through "no active window" while focus moves: that is no switch.
                if (w && w != current) {
                    auto it = known.find(w);
                    report(hook, 4, it != known.end() ? it->second : executableOf(d, w));
                    current = w;
                }
            }
        }
        pollfd fds[2] = { { ConnectionNumber(d), POLLIN, 0 }, { hook->wakeRead, POLLIN, 0 } };
        ::poll(fds, 2, -1);
        if (fds[1].revents)
            return;
    }
}

} // namespace

bool setupHook(int port)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_hook || port <= 0 || port > 65535)
        return false;
    const char* name = std::getenv("DISPLAY");
    Display* d = name && *name ? XOpenDisplay(name) : nullptr;
    if (!d)
        return false;
    XSetErrorHandler(ignoreErrors);
    const std::string selectionName = "_ZANDOR_HOOK_" + std::to_string(port);
    const Atom selection = XInternAtom(d, selectionName.c_str(), False);
    if (XGetSelectionOwner(d, selection) != None) {
        XCloseDisplay(d);
        return false;
    }
    const Window owner = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, selection, owner, CurrentTime);
    if (XGetSelectionOwner(d, selection) != owner) {
        XCloseDisplay(d);
        return false;
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        XCloseDisplay(d);
        return false;
    }
    auto* hook = new Hook;
    hook->display = d;
    hook->owner = owner;
    hook->port = port;
    hook->wakeRead = pipeFds[0];
    hook->wakeWrite = pipeFds[1];
    hook->socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    hook->watcher = std::thread(watch, hook);
    g_hook = hook;
    return true;
}

bool closeHook()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_hook)
        return false;
    const char wake = 1;
    (void)!::write(g_hook->wakeWrite, &wake, 1);
    g_hook->watcher.join();
    XCloseDisplay(g_hook->display);
    ::close(g_hook->wakeRead);
    ::close(g_hook->wakeWrite);
    ::close(g_hook->socket);
    delete g_hook;
    g_hook = nullptr;
    return true;
}
