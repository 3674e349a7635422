#include "zirstopsendactiondlg.h"

#include "shared/action.h"
#include "shared/commandnode.h"
#include "ui_zirstopsendactiondlg.h"

#include <QIcon>

using namespace Nortavex;

ZIRStopSendActionDlg::ZIRStopSendActionDlg(IZandor6* host, QSharedPointer<IZIRManager> localManager,
    QSharedPointer<IZIRManager> manager, CommandNodePtr node, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_localManager(localManager)
    , m_zirManager(manager)
    , m_node(node)
    , m_ui(new Ui::ZIRStopSendActionDlg)
{
    m_ui->setupUi(this);
    m_allText = tr("All Attached ZIR's");
    if (m_zirManager) {
        IZIRManager* m = m_zirManager.data();
        connect(m, &IZIRManager::zir1Arrived, this, [this](QString serial, uchar) { onZIR1Arrived(serial); });
        connect(m, &IZIRManager::zir4Arrived, this, [this](QString serial, uchar) { onZIR4Arrived(serial); });
        connect(m, &IZIRManager::zir1Removed, this, &ZIRStopSendActionDlg::onZIR1Removed);
        connect(m, &IZIRManager::zir4Removed, this, &ZIRStopSendActionDlg::onZIR4Removed);
    }
    rebuildPicker();
}

ZIRStopSendActionDlg::~ZIRStopSendActionDlg()
{
    delete m_ui;
}

void ZIRStopSendActionDlg::onZIR1Arrived(QString serial)
{
    Q_UNUSED(serial)
    rebuildPicker();
}

void ZIRStopSendActionDlg::onZIR4Arrived(QString serial)
{
    Q_UNUSED(serial)
    rebuildPicker();
}

void ZIRStopSendActionDlg::onZIR1Removed(QString serial)
{
    Q_UNUSED(serial)
    rebuildPicker();
}

void ZIRStopSendActionDlg::onZIR4Removed(QString serial)
{
    Q_UNUSED(serial)
    rebuildPicker();
}

void ZIRStopSendActionDlg::storeSerial(const QString& text)
{
    if (m_node && m_node->action())
        m_node->action()->setsValue1(text == m_allText ? QString() : text);
}

void ZIRStopSendActionDlg::on_zirPicker_currentIndexChanged(const QString& text)
{
    storeSerial(text);
}

void ZIRStopSendActionDlg::on_zirPicker_editTextChanged(const QString& text)
{
    storeSerial(text);
}

void ZIRStopSendActionDlg::rebuildPicker()
{
    const QStringList serials = m_zirManager ? m_zirManager->getZIRList() : QStringList();
    QComboBox* picker = m_ui->zirPicker;
    QString keep = picker->currentText();
    if (picker->count() == 0) {
        keep = m_node && m_node->action() ? m_node->action()->sValue1() : QString();
        if (keep.isEmpty())
            keep = m_allText;
    }
    {
        const QSignalBlocker block(picker);
        picker->clear();
        picker->addItem(QIcon(QStringLiteral(":/res/symbol_exclamationmark.png")), m_allText);
        picker->addItems(serials);
        if (picker->findText(keep, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            picker->addItem(QIcon(QStringLiteral(":/res/symbol_questionmark.png")), keep);
        picker->setCurrentIndex(picker->findText(keep, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    storeSerial(picker->currentText());
}
