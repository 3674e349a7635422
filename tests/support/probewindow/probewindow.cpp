// A test window for the desktop tests, run on the xcb platform. Arguments:
//   --title=T         window title            --class=C     WM_CLASS (instance and class)
//   --button=T        a native child button titled T (class "Button")
//   --check=T[:1]     a native child check box titled T (class "Button"), ticked with ":1"
//   --owned=T         also an owned dialog titled T (WM_TRANSIENT_FOR the main window)
//   --silent          take protocol messages but never answer them
// It marks its windows as speaking the message protocol, answers BM_GETCHECK for its check boxes
// and 0 for anything else, and writes one line per thing it receives to standard output:
//   ready <window>                 managed and shown
//   message <window> <msg> <wParam> <lParam>
//   press|release <window> <button> <x> <y> <state>
//   close
// Checks of a test read these lines, never the desktop layer under test.

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QHash>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

namespace
{

Display* g_display = nullptr;
bool g_silent = false;
QHash<quint32, QCheckBox*> g_checks;

void say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

Atom atom(const char* name)
{
    return XInternAtom(g_display, name, False);
}

void setText(Window w, const char* name, Atom type, const QByteArray& value)
{
    XChangeProperty(g_display, w, atom(name), type, 8, PropModeReplace,
        reinterpret_cast<const unsigned char*>(value.constData()), value.size());
}

void mark(Window w, const QByteArray& wmClass, const QByteArray& title)
{
    setText(w, "WM_CLASS", XA_STRING, wmClass + '\0' + wmClass + '\0');
    if (!title.isNull()) {
        setText(w, "WM_NAME", atom("UTF8_STRING"), title);
        setText(w, "_NET_WM_NAME", atom("UTF8_STRING"), title);
    }
    long on = 1;
    XChangeProperty(g_display, w, atom("_ZANDOR_WM_PROTOCOL"), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<unsigned char*>(&on), 1);
}

class Filter : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray& type, void* message, long* result) override
    {
        Q_UNUSED(result)
        if (type != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        const int kind = event->response_type & ~0x80;
        if (kind == XCB_BUTTON_PRESS || kind == XCB_BUTTON_RELEASE) {
            auto* b = reinterpret_cast<xcb_button_press_event_t*>(event);
            say(QStringLiteral("%1 %2 %3 %4 %5 %6")
                    .arg(kind == XCB_BUTTON_PRESS ? QStringLiteral("press") : QStringLiteral("release"))
                    .arg(b->event)
                    .arg(b->detail)
                    .arg(b->event_x)
                    .arg(b->event_y)
                    .arg(b->state));
        } else if (kind == XCB_CLIENT_MESSAGE) {
            auto* m = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (m->type != atom("_ZANDOR_WM_MESSAGE"))
                return false;
            const quint32* l = m->data.data32;
            say(QStringLiteral("message %1 %2 %3 %4")
                    .arg(m->window)
                    .arg(l[0])
                    .arg(qint32(l[1]))
                    .arg(qint32(l[2])));
            if (g_silent || l[3] == 0)
                return true;
            long answer = 0;
            if (l[0] == 0xF0 && g_checks.contains(m->window))
                answer = g_checks.value(m->window)->isChecked() ? 1 : 0;
            XEvent reply = {};
            reply.xclient.type = ClientMessage;
            reply.xclient.window = l[4];
            reply.xclient.message_type = atom("_ZANDOR_WM_REPLY");
            reply.xclient.format = 32;
            reply.xclient.data.l[0] = long(l[3]);
            reply.xclient.data.l[1] = answer;
            XSendEvent(g_display, l[4], False, NoEventMask, &reply);
            XFlush(g_display);
            return true;
        }
        return false;
    }
};

class ProbeWindow : public QWidget
{
protected:
    void closeEvent(QCloseEvent* event) override
    {
        say(QStringLiteral("close"));
        event->accept();
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
};

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Core pointer events, so that real and synthetic clicks alike reach the log.
    qputenv("QT_XCB_NO_XI2", "1");
    QApplication app(argc, argv);
    g_display = XOpenDisplay(nullptr);
    if (!g_display)
        return 2;
    QString title = QStringLiteral("probewindow");
    QByteArray wmClass = "probewindow";
    QString owned;
    ProbeWindow window;
    auto* layout = new QVBoxLayout(&window);
    QList<QPair<QWidget*, QString>> children;
    for (const QString& arg : app.arguments().mid(1)) {
        if (arg.startsWith(QLatin1String("--title=")))
            title = arg.mid(8);
        else if (arg.startsWith(QLatin1String("--class=")))
            wmClass = arg.mid(8).toUtf8();
        else if (arg == QLatin1String("--silent"))
            g_silent = true;
        else if (arg.startsWith(QLatin1String("--owned=")))
            owned = arg.mid(8);
        else if (arg.startsWith(QLatin1String("--button="))) {
            auto* button = new QPushButton(arg.mid(9), &window);
            layout->addWidget(button);
            children << qMakePair(static_cast<QWidget*>(button), arg.mid(9));
        } else if (arg.startsWith(QLatin1String("--check="))) {
            QString text = arg.mid(8);
            const bool ticked = text.endsWith(QLatin1String(":1"));
            if (ticked)
                text.chop(2);
            auto* box = new QCheckBox(text, &window);
            box->setChecked(ticked);
            layout->addWidget(box);
            children << qMakePair(static_cast<QWidget*>(box), text);
        }
    }
    window.setWindowTitle(title);
    window.resize(400, 300);
    window.winId();
    mark(Window(window.winId()), wmClass, QByteArray());
    for (const auto& child : children) {
        child.first->setAttribute(Qt::WA_NativeWindow);
        const Window w = Window(child.first->winId());
        mark(w, "Button", child.second.toUtf8());
        if (auto* box = qobject_cast<QCheckBox*>(child.first))
            g_checks.insert(quint32(w), box);
    }
    QDialog* dialog = nullptr;
    if (!owned.isEmpty()) {
        dialog = new QDialog(&window);
        dialog->setWindowTitle(owned);
        dialog->resize(200, 100);
        dialog->winId();
        mark(Window(dialog->winId()), "ProbeDialog", QByteArray());
    }
    XSync(g_display, False);
    Filter filter;
    app.installNativeEventFilter(&filter);
    window.show();
    if (dialog)
        dialog->show();

    // Ready once the window manager manages the window and it shows.
    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, [&] {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(g_display, Window(window.winId()), atom("WM_STATE"), 0, 2, False, atom("WM_STATE"),
            &type, &format, &items, &after, &data);
        const bool managed = data && items > 0 && reinterpret_cast<long*>(data)[0] == NormalState;
        if (data)
            XFree(data);
        XWindowAttributes attributes;
        if (managed && XGetWindowAttributes(g_display, Window(window.winId()), &attributes)
            && attributes.map_state == IsViewable) {
            ready.stop();
            say(QStringLiteral("ready %1").arg(window.winId()));
        }
    });
    ready.start(20);
    const int code = app.exec();
    delete dialog;
    XCloseDisplay(g_display);
    return code;
}
