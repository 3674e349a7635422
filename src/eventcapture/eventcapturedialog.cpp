#include "eventcapturedialog.h"
#include "ui_eventcapturedialog.h"

#include "capture/capture.h"
#include "commonui/treeviewex.h"
#include "desktop/accessibility.h"
#include "desktop/findwindows.h"
#include "desktop/windowmessages.h"

#include <QCloseEvent>
#include <QDebug>

#include "eventcapturelogging.h"
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The capture library's notification: the block then holds the window and the message id.
constexpr UINT CaptureNotification = WM_USER + 1;
} // namespace

EventCaptureDialog::EventCaptureDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::EventCaptureDialog)
{
    ui->setupUi(this);
    ui->captureTree->setModel(&m_model);
    // A captured row shows at once under its program and window, and the columns make room for
    // what arrived (the description, last, takes the rest); a row the user closed stays closed.
    connect(&m_model, &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex& parent, int first, int last) {
            for (int row = first; row <= last; ++row)
                ui->captureTree->expandRecursively(m_model.index(row, 0, parent));
            for (int column = 0; column < m_model.columnCount() - 1; ++column)
                ui->captureTree->resizeColumnToContents(column);
        });

    // The block the capture library fills; only this user may open it.
    m_mapping = shm_open(CaptureBlockName, O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    struct stat info;
    if (m_mapping >= 0 && fstat(m_mapping, &info) == 0 && info.st_size < CaptureBlockSize
        && ftruncate(m_mapping, CaptureBlockSize) != 0) {
        ::close(m_mapping);
        m_mapping = -1;
    }
    if (m_mapping < 0) {
        qCDebug(lcEventCapture).noquote()
            << "EventCaptureDialog::EventCaptureDialog / failed to get shared memory.";
        return;
    }
    void* view = mmap(nullptr, CaptureBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_mapping, 0);
    if (view != MAP_FAILED)
        m_view = static_cast<unsigned char*>(view);
    setChoosable(false);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("Ok"));
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    connect(ui->captureButton, &QPushButton::clicked, this, &EventCaptureDialog::captureButtonClicked);
    connect(this, &EventCaptureDialog::messageReceived, &m_model, &CaptureModel::add, Qt::QueuedConnection);
    connect(ui->captureTree, &TreeviewEx::nodeSelected, this, &EventCaptureDialog::onNodeSelected);
}

EventCaptureDialog::~EventCaptureDialog()
{
    if (m_view)
        munmap(m_view, CaptureBlockSize);
    if (m_mapping >= 0) {
        ::close(m_mapping);
        shm_unlink(CaptureBlockName);
    }
    if (stillWatching())
        stopWatching();
    delete ui;
}

void EventCaptureDialog::setChoosable(bool choosable)
{
    ui->testButton->setEnabled(choosable);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(choosable);
}

MessageData* EventCaptureDialog::currentMessage() const
{
    const QModelIndex current = ui->captureTree->currentIndex();
    return current.isValid() ? qobject_cast<MessageData*>(static_cast<QObject*>(current.internalPointer()))
                             : nullptr;
}

void EventCaptureDialog::captureButtonClicked()
{
    if (stillWatching()) {
        ui->captureButton->setText(tr("Start Capture"));
        stopWatching();
    } else {
        ui->captureButton->setText(tr("Stop Capture"));
        startWatching(false, 0, CaptureNotification, HWND(winId()));
    }
}

bool EventCaptureDialog::nativeEvent(const QByteArray& eventType, void* message, long* result)
{
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    if (m_view && DecodeWindowMessage(eventType, message, &msg, &wParam, &lParam)
        && msg == CaptureNotification) {
        // Read now: the block holds one message at a time.
        quint32 handle = 0;
        std::memcpy(&handle, m_view, 4);
        // Taken: 0 tells the capture library that the block is free for the next message.
        const quint32 id = reinterpret_cast<std::atomic<quint32>*>(m_view + 4)->exchange(0);
        emit messageReceived(
            HWND(handle), qlonglong(id), qlonglong(quint32(wParam)), qlonglong(qint32(lParam)));
        // Taken: otherwise the platform logs every notification as an unhandled client message.
        QDialog::nativeEvent(eventType, message, result);
        return true;
    }
    return QDialog::nativeEvent(eventType, message, result);
}

void EventCaptureDialog::closeEvent(QCloseEvent* event)
{
    if (stillWatching())
        stopWatching();
    QDialog::closeEvent(event);
}

void EventCaptureDialog::onNodeSelected(QModelIndex current, QModelIndex previous)
{
    Q_UNUSED(previous)
    setChoosable(current.isValid() && currentMessage());
}

void EventCaptureDialog::on_testButton_clicked()
{
    MessageData* row = currentMessage();
    auto* window = row ? qobject_cast<WindowData*>(row->parent()) : nullptr;
    if (!window) {
        qCDebug(lcEventCapture).noquote()
            << "EventCaptureDialog::on_testButton_clicked / not an MessageData object.";
        return;
    }
    // To the window where it was captured, whatever a target would match.
    PostMessage(window->wnd, UINT(row->message), WPARAM(quint32(row->wparam)), LPARAM(qint32(row->lparam)));
}

void EventCaptureDialog::on_clearButton_clicked()
{
    m_model.clear();
}

void EventCaptureDialog::on_buttonBox_rejected()
{
    if (stillWatching())
        stopWatching();
}

void EventCaptureDialog::on_buttonBox_accepted()
{
    MessageData* row = currentMessage();
    auto* window = row ? qobject_cast<WindowData*>(row->parent()) : nullptr;
    if (!window) {
        qCDebug(lcEventCapture).noquote()
            << "EventCaptureDialog::on_buttonBox_accepted / not an MessageData object.";
        return;
    }
    FindWindows finder;
    finder.setVisibleOnly(false);
    if (!finder.getWindowTree())
        qCDebug(lcEventCapture).noquote()
            << "EventCaptureDialog::on_buttonBox_accepted / could not get window tree. Target unsure.";
    WindowObject* found = finder.find(window->wnd);
    auto* parentWindow = found ? qobject_cast<WindowObject*>(found->parent()) : nullptr;
    if (IsAccessibleHandle(window->wnd)) {
        // A control inside its window: found again by its window, its path of names and its role.
        const HWND top = AccessibleTopLevel(window->wnd);
        m_target.setName(FindWindows::getWindowName(top));
        m_target.setClassName(FindWindows::getClassName(top));
        m_target.setExecutable(FindWindows::getExecutableName(top));
        m_target.setChildName(AccessiblePath(window->wnd));
        m_target.setChildClassName(FindWindows::getClassName(window->wnd));
        m_target.setMatchNum(0);
    } else if (found && parentWindow) {
        m_target.setName(parentWindow->name());
        m_target.setClassName(parentWindow->className());
        m_target.setExecutable(parentWindow->executable());
        m_target.setChildName(found->name());
        m_target.setChildClassName(found->className());
        m_target.setMatchNum(parentWindow->children().indexOf(found));
    } else {
        if (found) {
            m_target.setName(found->name());
            m_target.setClassName(found->className());
            m_target.setExecutable(found->executable());
        } else {
            qCDebug(lcEventCapture).noquote()
                << "EventCaptureDialog::on_buttonBox_accepted / could not find window on "
                   "tree. Target unsure.";
            m_target.setName(QString());
            m_target.setClassName(QString());
            m_target.setExecutable(QString());
        }
        m_target.setChildName(QString());
        m_target.setChildClassName(QString());
        m_target.setMatchNum(0);
    }
    m_target.setMatchHidden(true);
    m_target.setTopmost(false);
    int matchBy = 0;
    if (!m_target.name().isEmpty())
        matchBy += 0x1;
    if (!m_target.className().isEmpty())
        matchBy += 0x2;
    if (!m_target.executable().isEmpty())
        matchBy += 0x4;
    if (!m_target.childName().isEmpty())
        matchBy += 0x40;
    if (!m_target.childClassName().isEmpty())
        matchBy += 0x80;
    m_target.setMatchBy(matchBy);
    m_message = row->message;
    m_wparam = row->wparam;
    m_lparam = row->lparam;
}
