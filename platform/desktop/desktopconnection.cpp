#include <QLoggingCategory>

#include "desktopconnection.h"

#include <X11/Xatom.h>

Q_LOGGING_CATEGORY(lcDesktop, "zandor.desktop")

namespace
{
int g_xError = 0;

int recordError(Display*, XErrorEvent* event)
{
    // Windows come and go under our feet; a vanished window is a failed call, never a crash.
    g_xError = event->error_code;
    return 0;
}
} // namespace

DesktopConnection& DesktopConnection::instance()
{
    static DesktopConnection connection;
    return connection;
}

DesktopConnection::DesktopConnection()
{
    const QByteArray name = qgetenv("DISPLAY");
    if (name.isEmpty())
        return;
    m_display = XOpenDisplay(name.constData());
    if (!m_display) {
        qCDebug(lcDesktop) << "DesktopConnection / could not open display" << name;
        return;
    }
    XSetErrorHandler(recordError);
    m_root = DefaultRootWindow(m_display);
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = True;
    m_replyWindow = XCreateWindow(
        m_display, m_root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWOverrideRedirect, &attributes);
    XFlush(m_display);
}

DesktopConnection::~DesktopConnection()
{
    // Left open on purpose: the process ends with it, and other static objects may still call.
}

Atom DesktopConnection::atom(const char* name)
{
    const QByteArray key(name);
    auto it = m_atoms.constFind(key);
    if (it != m_atoms.constEnd())
        return it.value();
    const Atom value = m_display ? XInternAtom(m_display, name, False) : 0;
    m_atoms.insert(key, value);
    return value;
}

void DesktopConnection::resetError()
{
    g_xError = 0;
}

int DesktopConnection::lastXError()
{
    if (m_display)
        XSync(m_display, False);
    return g_xError;
}

QByteArray DesktopConnection::property(Window w, Atom name, Atom type, int format, bool* ok)
{
    if (ok)
        *ok = false;
    if (!m_display || !w)
        return QByteArray();
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    resetError();
    const int status = XGetWindowProperty(
        m_display, w, name, 0, 1 << 20, False, type, &actualType, &actualFormat, &items, &after, &data);
    QByteArray result;
    if (status == Success && actualType != 0 && (type == AnyPropertyType || actualType == type)
        && actualFormat == format) {
        if (format == 32) {
            // Xlib hands 32-bit items as longs.
            result = QByteArray(reinterpret_cast<const char*>(data), int(items * sizeof(long)));
        } else {
            result = QByteArray(reinterpret_cast<const char*>(data), int(items * (format / 8)));
        }
        if (ok)
            *ok = true;
    }
    if (data)
        XFree(data);
    return result;
}

QList<unsigned long> DesktopConnection::cardinals(Window w, const char* name, Atom type)
{
    const QByteArray bytes = property(w, atom(name), type, 32);
    QList<unsigned long> values;
    const auto* items = reinterpret_cast<const unsigned long*>(bytes.constData());
    for (int i = 0; i < int(bytes.size() / sizeof(long)); ++i)
        values << items[i];
    return values;
}

QString DesktopConnection::text(Window w, const char* name)
{
    bool ok = false;
    QByteArray bytes = property(w, atom(name), atom("UTF8_STRING"), 8, &ok);
    if (ok)
        return QString::fromUtf8(bytes);
    bytes = property(w, atom(name), XA_STRING, 8, &ok);
    return ok ? QString::fromLatin1(bytes) : QString();
}

void DesktopConnection::clientMessage(Window w, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(m_display, w, False, NoEventMask, &event);
}

void DesktopConnection::rootMessage(Window w, const char* type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = atom(type);
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}
