#include "loggerdialog.h"

#include <QClipboard>
#include <QDebug>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>

#include "logobject.h"
#include "shared/pluginmanager.h"
#include "ui_loggerdialog.h"
#include "zandorlogging.h"

LoggerDialog::LoggerDialog(PluginManager* pluginManager, QWidget* parent)
    : QWidget(parent)
    , m_pluginManager(pluginManager)
    , ui(new Ui::LoggerDialog)
{
    ui->setupUi(this);
    ui->logView->setModel(&m_model);

    QHeaderView* header = ui->logView->horizontalHeader();
    header->resizeSection(0, 24);
    header->setSectionResizeMode(3, QHeaderView::Stretch);

    ui->logView->setDragEnabled(true);

    m_contextMenu.addAction(ui->actionCopy);
    m_contextMenu.addAction(ui->actionClear);
    connect(ui->logView, &QWidget::customContextMenuRequested, this, &LoggerDialog::contextMenu);

    QHeaderView* vertical = ui->logView->verticalHeader();
    vertical->setDefaultSectionSize(vertical->fontMetrics().height() + 10);
    // Every row has that height: the view need not ask the rows for theirs.
    vertical->setSectionResizeMode(QHeaderView::Fixed);

    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, &LoggerDialog::flush);
    m_sinceFlush.start();
}

LoggerDialog::~LoggerDialog()
{
    qDeleteAll(m_pending);
    delete ui;
}

void LoggerDialog::gather(LogObject* row)
{
    m_pending.append(row);
    // Only the newest rows of a batch are ever shown.
    if (m_pending.size() > LoggerModel::maxRows) {
        delete m_pending.takeFirst();
        ++m_skipped;
    }
    if (!m_flushTimer.isActive())
        m_flushTimer.start(int(qMax<qint64>(0, flushIntervalMs - m_sinceFlush.elapsed())));
}

void LoggerDialog::flush()
{
    m_flushTimer.stop();
    m_sinceFlush.restart();
    m_sourceNames.clear();
    if (m_pending.isEmpty())
        return;
    const QList<LogObject*> rows = m_pending;
    m_pending.clear();
    m_model.addRows(rows, m_skipped);
    m_skipped = 0;
    scrollToBottom();
}

void LoggerDialog::gatherLog(int level, QString source, QString message, QString fileId, qulonglong nodeId)
{
    gather(new LogObject(level, source, message, fileId, nodeId, LogObject::LogRow));
}

void LoggerDialog::gatherEvent(int eventDevice, QString eventString, int keyMod, QStringList payloads)
{
    auto* row = new LogObject(0, sourceName(eventDevice), eventString, QString(), 0, LogObject::EventRow);
    row->setEventDevice(eventDevice);
    row->setKeyMod(keyMod);
    row->setPayloads(payloads);
    gather(row);
}

void LoggerDialog::gatherNodeExecuted(QString fileId, qulonglong nodeId, bool success)
{
    gather(new LogObject(0, QStringLiteral("Zandor"),
        success ? LoggerModel::tr("Triggered") : LoggerModel::tr("Not Found"), fileId, nodeId,
        LogObject::NodeRow));
}

QString LoggerDialog::sourceName(int eventDevice)
{
    const auto known = m_sourceNames.constFind(eventDevice);
    if (known != m_sourceNames.constEnd())
        return known.value();
    const quint64 deviceId = static_cast<quint64>(static_cast<qint64>(eventDevice));
    QString source;
    QSharedPointer<IZandorDevice> device;
    if (m_pluginManager)
        device = m_pluginManager->device(deviceId, false);
    if (device)
        source = device->name();
    else if (eventDevice == 18)
        source = tr("Zandor");
    else if (eventDevice == 19)
        source = tr("Device Manager");
    else
        source = QString::number(eventDevice);
    m_sourceNames.insert(eventDevice, source);
    return source;
}

void LoggerDialog::scrollToBottom()
{
    ui->logView->scrollToBottom();
}

void LoggerDialog::logSlot(int level, QString source, QString message, QString fileId, qulonglong nodeId)
{
    flush();
    m_model.logSlot(level, source, message, fileId, nodeId);
    scrollToBottom();
}

void LoggerDialog::eventSlot(int eventDevice, QString eventString, int keyMod, QStringList payloads)
{
    // Rows gathered earlier come first.
    flush();
    const QString source = sourceName(eventDevice);
    m_sourceNames.clear();
    m_model.eventSlot(eventDevice, source, eventString, keyMod, payloads);
    scrollToBottom();
}

void LoggerDialog::nodeExecuted(QString fileId, qulonglong nodeId, bool success)
{
    flush();
    m_model.nodeExecuted(fileId, nodeId, success);
    scrollToBottom();
}

void LoggerDialog::contextMenu(QPoint pos)
{
    m_contextMenu.exec(ui->logView->mapToGlobal(pos));
}

void LoggerDialog::on_actionCopy_triggered()
{
    QItemSelectionModel* selection = ui->logView->selectionModel();
    if (!selection || !selection->hasSelection())
        return;

    QString text;
    const QModelIndexList rows = selection->selectedRows(0);
    for (const QModelIndex& index : rows) {
        if (const LogObject* object = m_model.row(index))
            text += object->rowText();
        text += QLatin1Char('\n');
    }
    QGuiApplication::clipboard()->setText(text);
}

void LoggerDialog::on_actionClear_triggered()
{
    qDeleteAll(m_pending);
    m_pending.clear();
    m_skipped = 0;
    m_model.clear();
}

void LoggerDialog::on_logView_doubleClicked(QModelIndex index)
{
    QString fileId;
    quint64 nodeId = 0;
    if (m_model.getNodeReference(index, fileId, nodeId)) {
        emit selectNode(fileId, nodeId);
        return;
    }
    qCDebug(lcFrontEnd) << "LoggerDialog::on_logView_doubleClicked / Node was removed.";
}
