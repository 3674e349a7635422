#include "capturemodel.h"

#include "desktop/accessibility.h"
#include "desktop/findwindows.h"

#include "eventcapturelogging.h"
#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QIcon>

namespace
{
QString keyTexts(qint64 wparam)
{
    QString text;
    if (wparam & MK_CONTROL)
        text += QStringLiteral(" [Ctrl Key]");
    if (wparam & MK_LBUTTON)
        text += QStringLiteral(" [Left Mouse]");
    if (wparam & MK_MBUTTON)
        text += QStringLiteral(" [Middle Mouse]");
    if (wparam & MK_RBUTTON)
        text += QStringLiteral(" [Right Mouse]");
    if (wparam & MK_SHIFT)
        text += QStringLiteral(" [Shift Key]");
    return text;
}

QString point(qint64 lparam)
{
    return QStringLiteral("%1,%2").arg(quint64(lparam) & 0xFFFF).arg((quint64(lparam) >> 16) & 0xFFFF);
}

const char* appCommandName(quint64 command)
{
    switch (command) {
    case 1:
        return QT_TRANSLATE_NOOP("MessageData", "Browser back");
    case 2:
        return QT_TRANSLATE_NOOP("MessageData", "Browser forward");
    case 3:
        return QT_TRANSLATE_NOOP("MessageData", "Browser refresh");
    case 4:
        return QT_TRANSLATE_NOOP("MessageData", "Browser Stop");
    case 5:
        return QT_TRANSLATE_NOOP("MessageData", "Browser Search");
    case 6:
        return QT_TRANSLATE_NOOP("MessageData", "Browser favorites");
    case 8:
    case 24:
        return QT_TRANSLATE_NOOP("MessageData", "Volume Mute");
    case 9:
    case 25:
        return QT_TRANSLATE_NOOP("MessageData", "Volume Down");
    case 10:
        return QT_TRANSLATE_NOOP("MessageData", "Volume Up");
    case 11:
        return QT_TRANSLATE_NOOP("MessageData", "Media Next Track");
    case 12:
        return QT_TRANSLATE_NOOP("MessageData", "Media Previous Track");
    case 13:
        return QT_TRANSLATE_NOOP("MessageData", "Media Stop");
    case 14:
        return QT_TRANSLATE_NOOP("MessageData", "Media Pause");
    case 15:
        return QT_TRANSLATE_NOOP("MessageData", "Launch Email");
    case 16:
        return QT_TRANSLATE_NOOP("MessageData", "Launch Media Select");
    case 17:
        return QT_TRANSLATE_NOOP("MessageData", "Launch App 1");
    case 18:
        return QT_TRANSLATE_NOOP("MessageData", "Launch App 2");
    case 19:
        return QT_TRANSLATE_NOOP("MessageData", "Bass down");
    case 20:
        return QT_TRANSLATE_NOOP("MessageData", "Bass Boost");
    case 21:
        return QT_TRANSLATE_NOOP("MessageData", "Bass Up");
    case 22:
        return QT_TRANSLATE_NOOP("MessageData", "Treble Down");
    case 23:
        return QT_TRANSLATE_NOOP("MessageData", "Treble Up");
    case 26:
        return QT_TRANSLATE_NOOP("MessageData", "Microphone Volume Up");
    case 53:
        return QT_TRANSLATE_NOOP("MessageData", "Delete");
    case 54:
        return QT_TRANSLATE_NOOP("MessageData", "DWM Flip 3D");
    default:
        return QT_TRANSLATE_NOOP("MessageData", "Unknown App Command");
    }
}
} // namespace

ExecutableData::ExecutableData(const QString& path, QObject* parent)
    : Item(parent)
    , path(path)
    , fileName(QFileInfo(path).fileName())
{
}

QVariant ExecutableData::data(const QModelIndex& index, int role) const
{
    if (index.column() != 0)
        return QVariant();
    if (role == Qt::DisplayRole)
        return fileName;
    if (role == Qt::DecorationRole)
        return QIcon(QStringLiteral(":/treeIcons/icons/cabinet.png"));
    return QVariant();
}

WindowData::WindowData(
    const QString& name, const QString& className, const QString& executable, HWND wnd, QObject* parent)
    : Item(parent)
    , name(name)
    , className(className)
    , executable(executable)
    , wnd(wnd)
{
}

QVariant WindowData::data(const QModelIndex& index, int role) const
{
    if (role == Qt::DecorationRole && index.column() == 0)
        return QIcon(QStringLiteral(":/treeIcons/icons/window.png"));
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    case 0:
        return name.isEmpty() ? className : name;
    case 3:
        return name.isEmpty() ? QVariant() : QVariant(name);
    case 4:
        return className;
    default:
        return QVariant();
    }
}

MessageData::MessageData(qint64 message, qint64 wparam, qint64 lparam, QObject* parent)
    : Item(parent)
    , message(message)
    , wparam(wparam)
    , lparam(lparam)
{
}

QString MessageData::messageName(qint64 message)
{
    switch (message) {
    case 273:
        return QCoreApplication::translate("MessageData", "WM_COMMAND");
    case 274:
        return QCoreApplication::translate("MessageData", "WM_SYSCOMMAND");
    case 513:
        return QCoreApplication::translate("MessageData", "WM_LBUTTONDOWN");
    case 515:
        return QCoreApplication::translate("MessageData", "WM_LBUTTONDBLCLK");
    case 516:
        return QCoreApplication::translate("MessageData", "WM_RBUTTONDOWN");
    case 518:
        return QCoreApplication::translate("MessageData", "WM_RBUTTONDBLCLK");
    case 522:
        return QCoreApplication::translate("MessageData", "WM_MOUSEWHEEL");
    case 793:
        return QCoreApplication::translate("MessageData", "WM_APPCOMMAND");
    default:
        return QString::number(message);
    }
}

QString MessageData::description() const
{
    switch (message) {
    case 513:
    case 515:
    case 516:
        return point(lparam) + keyTexts(wparam);
    case 522:
        return point(lparam) + QStringLiteral(" - d=")
            + QString::number(qint16(quint16((quint64(wparam) >> 16) & 0xFFFF))) + keyTexts(wparam);
    case 793:
        // The whole high word, device bits included: a command with device bits is unknown.
        return QCoreApplication::translate("MessageData", appCommandName((quint64(lparam) >> 16) & 0xFFFF));
    default:
        return QString();
    }
}

QVariant MessageData::data(const QModelIndex& index, int role) const
{
    if (role == Qt::DecorationRole && index.column() == 0)
        return QIcon(QStringLiteral(":/treeIcons/icons/flash_yellow_1616.png"));
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    case 0:
        return messageName(message);
    case 1:
        return QString::number(lparam);
    case 2:
        return QString::number(wparam);
    case 3:
        return QString::number(count);
    case 4: {
        const QString text = description();
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    default:
        return QVariant();
    }
}

CaptureModel::CaptureModel(QObject* parent)
    : QAbstractItemModel(parent)
{
    // The handle travels from the dialog to add() through a queued connection.
    qRegisterMetaType<HWND>("HWND");
}

CaptureModel::~CaptureModel() = default;

QObject* CaptureModel::objectOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<QObject*>(index.internalPointer()) : const_cast<QObject*>(&m_root);
}

QModelIndex CaptureModel::index(int row, int column, const QModelIndex& parent) const
{
    QObject* object = objectOf(parent);
    if (!object)
        return QModelIndex();
    const QObjectList& children = object->children();
    if (row < 0 || row >= children.size())
        return QModelIndex();
    return createIndex(row, column, children.at(row));
}

QModelIndex CaptureModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    QObject* object = static_cast<QObject*>(index.internalPointer());
    if (!object) {
        qCDebug(lcEventCapture).noquote() << "CaptureModel::parent / no data found!";
        return QModelIndex();
    }
    QObject* parentObject = object->parent();
    if (!parentObject) {
        qCDebug(lcEventCapture).noquote() << "CaptureModel::parent / no parent found";
        return QModelIndex();
    }
    if (parentObject == &m_root)
        return QModelIndex();
    QObject* grandParent = parentObject->parent();
    if (!grandParent) {
        qCDebug(lcEventCapture).noquote() << "CaptureModel::parent / no super parent found";
        return QModelIndex();
    }
    const int row = grandParent->children().indexOf(parentObject);
    if (row < 0) {
        qCDebug(lcEventCapture).noquote() << "CaptureModel::parent / could not find parent in super parent!";
        return QModelIndex();
    }
    return createIndex(row, 0, parentObject);
}

int CaptureModel::rowCount(const QModelIndex& parent) const
{
    QObject* object = objectOf(parent);
    return object ? object->children().size() : 0;
}

int CaptureModel::columnCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent)
    return 5;
}

QVariant CaptureModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    auto* item = qobject_cast<Item*>(static_cast<QObject*>(index.internalPointer()));
    return item ? item->data(index, role) : QVariant();
}

QVariant CaptureModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0:
        return tr("Name");
    case 1:
        return tr("lParam");
    case 2:
        return tr("wParam");
    case 3:
        return tr("Name/Count");
    case 4:
        return tr("Classname");
    default:
        return QVariant();
    }
}

void CaptureModel::add(HWND wnd, qlonglong message, qlonglong wparam, qlonglong lparam)
{
    const QModelIndex windowIndex = m_windows.value(wnd);
    if (windowIndex.isValid()) {
        QObject* window = static_cast<QObject*>(windowIndex.internalPointer());
        if (!window)
            return;
        const QObjectList& rows = window->children();
        for (int i = 0; i < rows.size(); ++i) {
            auto* row = qobject_cast<MessageData*>(rows.at(i));
            if (row && row->message == message && row->wparam == wparam && row->lparam == lparam) {
                ++row->count;
                emit dataChanged(index(i, 0, windowIndex), index(i, 4, windowIndex));
                return;
            }
        }
        const int n = rows.size();
        beginInsertRows(windowIndex, n, n);
        new MessageData(message, wparam, lparam, window);
        endInsertRows();
        return;
    }

    const QString path = FindWindows::getExecutableName(wnd);
    QModelIndex executableIndex = m_executables.value(path);
    if (!executableIndex.isValid()) {
        const int n = m_root.children().size();
        beginInsertRows(QModelIndex(), n, n);
        new ExecutableData(path, &m_root);
        executableIndex = index(n, 0);
        m_executables.insert(path, executableIndex);
        endInsertRows();
    }
    QObject* executable = static_cast<QObject*>(executableIndex.internalPointer());
    const int n = executable->children().size();
    beginInsertRows(executableIndex, n, n);
    // A control inside a window shows where it sits: the window's title and the control's path.
    QString name = FindWindows::getWindowName(wnd);
    if (IsAccessibleHandle(wnd)) {
        const QString where = AccessiblePath(wnd);
        name = FindWindows::getWindowName(AccessibleTopLevel(wnd)) + QLatin1String(AccessiblePathSeparator)
            + (where.isEmpty() ? name : where);
    }
    auto* window = new WindowData(name, FindWindows::getClassName(wnd), path, wnd, executable);
    m_windows.insert(wnd, index(n, 0, executableIndex));
    // Shown together with its window row, without a notice of its own.
    new MessageData(message, wparam, lparam, window);
    endInsertRows();
}

void CaptureModel::clear()
{
    beginResetModel();
    const QObjectList executables = m_root.children();
    for (QObject* executable : executables) {
        executable->setParent(nullptr);
        executable->deleteLater();
    }
    m_executables.clear();
    m_windows.clear();
    endResetModel();
}
