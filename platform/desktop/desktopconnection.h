#pragma once

// The process's one X connection behind one mutex. Private to the desktop layer.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QRecursiveMutex>
#include <QString>

#include <X11/Xlib.h>

class DesktopConnection
{
public:
    static DesktopConnection& instance();

    // Null without a display. Use only while holding lock().
    Display* display() const { return m_display; }
    QRecursiveMutex& mutex() { return m_mutex; }
    Window root() const { return m_root; }
    // An unmapped window of ours that receives the answers of the message protocol.
    Window replyWindow() const { return m_replyWindow; }
    Atom atom(const char* name);

    // Calls that touch windows which may vanish: the X error code of the last call, 0 if none.
    void resetError();
    int lastXError();
    void setLastError(unsigned error) { m_lastError = error; }
    unsigned lastError() const { return m_lastError; }

    // Property helpers.
    QByteArray property(Window w, Atom name, Atom type, int format, bool* ok = nullptr);
    QList<unsigned long> cardinals(Window w, const char* name, Atom type);
    QString text(Window w, const char* name);
    // Sends a 32-bit client message to the root window as a pager would.
    void rootMessage(Window w, const char* type, long l0, long l1 = 0, long l2 = 0, long l3 = 0, long l4 = 0);
    void clientMessage(Window w, Atom type, long l0, long l1, long l2, long l3, long l4);
    quint32 nextSerial() { return ++m_serial; }

private:
    DesktopConnection();
    ~DesktopConnection();

    Display* m_display = nullptr;
    Window m_root = 0;
    Window m_replyWindow = 0;
    QRecursiveMutex m_mutex;
    QHash<QByteArray, Atom> m_atoms;
    unsigned m_lastError = 0;
    quint32 m_serial = 0;
};
