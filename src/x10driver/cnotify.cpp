#include "cnotify.h"

#include "x10driverdevice.h"

#include <QMetaObject>
#include <QString>

#include <vector>

HRESULT CNotify::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IX10InterfaceEvents) {
        *object = static_cast<X10::_IX10InterfaceEvents*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CNotify::AddRef()
{
    return ++m_refs;
}

ULONG CNotify::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

QString CNotify::eventString(BSTR command, LONG value)
{
    // Through the ANSI code page, then read as UTF-8, as the driver's text reaches the engine.
    QByteArray narrow;
    if (command) {
        const int size = WideCharToMultiByte(CP_ACP, 0, command, -1, nullptr, 0, nullptr, nullptr);
        if (size > 0) {
            std::vector<char> buffer(size_t(size), 0);
            if (WideCharToMultiByte(CP_ACP, 0, command, -1, buffer.data(), size, nullptr, nullptr) > 0)
                narrow = QByteArray(buffer.data());
        }
    }
    return QStringLiteral("%1 [%2]").arg(QString::fromUtf8(narrow)).arg(value / 16 + 1);
}

int CNotify::modifier(LONG source)
{
    switch (source) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 4;
    default:
        return 0;
    }
}

HRESULT CNotify::X10Command(BSTR command, LONG reserved1, LONG value, LONG source, LONG reserved2,
    LONG reserved3, LONG reserved4, LONG reserved5, LONG reserved6, LONG reserved7)
{
    Q_UNUSED(reserved1)
    Q_UNUSED(reserved2)
    Q_UNUSED(reserved3)
    Q_UNUSED(reserved4)
    Q_UNUSED(reserved5)
    Q_UNUSED(reserved6)
    Q_UNUSED(reserved7)
    if (m_device)
        QMetaObject::invokeMethod(m_device, "trigger", Qt::QueuedConnection,
            Q_ARG(QString, eventString(command, value)), Q_ARG(int, modifier(source)));
    return S_OK;
}

HRESULT CNotify::X10HelpEvent(LONG reserved1, LONG reserved2)
{
    Q_UNUSED(reserved1)
    Q_UNUSED(reserved2)
    return S_OK;
}
