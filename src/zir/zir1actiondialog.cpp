#include "zir1actiondialog.h"

#include "irbase/irdialog.h"
#include "shared/action.h"
#include "shared/commandnode.h"
#include "ui_zir1actiondialog.h"
#include "zirlearner.h"

#include "zirlogging.h"
#include <QDebug>
#include <QIcon>
#include <QMessageBox>

using namespace Nortavex;

namespace
{

// Up to how many passes of the repeated part the plot draws.
const int maxPlottedRepeats = 5;

void styleAxis(QCPAxis* axis)
{
    axis->setBasePen(QPen(Qt::white));
    axis->setTickPen(QPen(Qt::white));
    axis->setSubTickPen(QPen(Qt::white));
    axis->grid()->setPen(QPen(QColor(50, 50, 50)));
    axis->setLabelColor(Qt::white);
    axis->setTickLabelColor(Qt::white);
}

} // namespace

ZIR1ActionDialog::ZIR1ActionDialog(IZandor6* host, int subType, QSharedPointer<IZIRManager> localManager,
    QSharedPointer<IZIRManager> manager, CommandNodePtr node, QWidget* parent)
    : QFrame(parent)
    , m_host(host)
    , m_subType(subType)
    , m_localManager(localManager)
    , m_zirManager(manager)
    , m_node(node)
    , m_ui(new Ui::ZIR1ActionDialog)
{
    m_ui->setupUi(this);
    m_allText = tr("All Attached ZIR's");

    QCustomPlot* plot = m_ui->plot;
    plot->setBackground(QBrush(Qt::black));
    styleAxis(plot->xAxis);
    styleAxis(plot->yAxis);
    plot->yAxis->setRange(-0.1, 2.1);
    plot->yAxis->setTickLabels(false);
    setAxisTickStep(plot->yAxis, 1);
    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    for (QCPAxisRect* rect : plot->axisRects()) {
        rect->setRangeDrag(Qt::Horizontal);
        rect->setRangeZoom(Qt::Horizontal);
        rect->setAutoMargins(QCP::msNone);
        rect->setMargins(QMargins(0, 5, 0, 0));
    }
    plot->addGraph()->setPen(QPen(Qt::red, 2));
    plot->addGraph()->setPen(QPen(Qt::blue, 2));

    Action* action = m_node ? m_node->action() : nullptr;
    if (action) {
        m_ui->ccfEdit->setPlainText(action->sValue2());
        m_ui->repeatCount->setValue(action->iValue1().toInt());
    }
    plot->rescaleAxes();

    const int bitmask = action ? action->iValue2().toInt() : 0;
    int index;
    if (m_subType == 4) {
        const QSignalBlocker block(m_ui->outputList);
        m_ui->outputList->clear();
        m_ui->outputList->addItems({ tr("Output 1"), tr("Output 2"), tr("Output 3"), tr("Output 4") });
        index = bitmask == 2 ? 1 : bitmask == 4 ? 2 : bitmask == 8 ? 3 : 0;
        // Refilling left the first entry selected without storing it; select it afresh.
        m_ui->outputList->setCurrentIndex(-1);
    } else {
        index = bitmask - 1;
    }
    if (index < 0 || index >= m_ui->outputList->count())
        index = 0;
    m_ui->outputList->setCurrentIndex(index);

    if (m_zirManager) {
        IZIRManager* m = m_zirManager.data();
        connect(m, &IZIRManager::zir1Arrived, this, &ZIR1ActionDialog::onZIR1Arrived);
        connect(m, &IZIRManager::zir4Arrived, this, &ZIR1ActionDialog::onZIR4Arrived);
        connect(m, &IZIRManager::zir1Removed, this, &ZIR1ActionDialog::onZIR1Removed);
        connect(m, &IZIRManager::zir4Removed, this, &ZIR1ActionDialog::onZIR4Removed);
    }
    // Learning needs a manager on this machine; a front end gets one once it has linked.
    m_ui->learnButton->setEnabled(!m_localManager.isNull());
    serialListChanged();
}

ZIR1ActionDialog::~ZIR1ActionDialog()
{
    delete m_ui;
}

void ZIR1ActionDialog::storeSerial(const QString& text)
{
    if (m_node && m_node->action())
        m_node->action()->setsValue1(text == m_allText ? QString() : text);
}

void ZIR1ActionDialog::on_zirPicker_currentIndexChanged(const QString& text)
{
    storeSerial(text);
}

void ZIR1ActionDialog::on_zirPicker_editTextChanged(const QString& text)
{
    storeSerial(text);
}

void ZIR1ActionDialog::on_zirPicker_activated(const QString& text)
{
    Q_UNUSED(text)
}

void ZIR1ActionDialog::on_outputList_currentIndexChanged(int index)
{
    if (index < 0 || !m_node || !m_node->action())
        return;
    int bitmask;
    if (m_subType == 4) {
        bitmask = index == 1 ? 2 : index == 2 ? 4 : index == 3 ? 8 : 1;
    } else {
        bitmask = index + 1;
        if (bitmask > 7 || bitmask < 0)
            bitmask = 1;
    }
    m_node->action()->setiValue2(QString::number(bitmask));
}

void ZIR1ActionDialog::on_repeatCount_valueChanged(int value)
{
    on_ccfEdit_textChanged();
    if (m_node && m_node->action())
        m_node->action()->setiValue1(QString::number(value));
}

void ZIR1ActionDialog::on_repeatCount_editingFinished()
{
    if (m_node && m_node->action())
        m_node->action()->setiValue1(QString::number(m_ui->repeatCount->value()));
}

void ZIR1ActionDialog::on_ccfEdit_textChanged()
{
    const QString text = m_ui->ccfEdit->toPlainText();
    if (m_node && m_node->action())
        m_node->action()->setsValue2(text);

    const QStringList parts = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    QVector<quint16> words;
    words.reserve(parts.size());
    for (const QString& part : parts) {
        bool ok = false;
        const uint word = part.toUInt(&ok, 16);
        if (!ok || word > 0xFFFF)
            return;
        words.append(quint16(word));
    }
    const int n = words.size();
    if (n < 4 || 2 * words[2] + 2 * words[3] + 4 != n) {
        qCDebug(lcZir) << "CCF Parse Error";
        return;
    }
    const double period = 1 / (4194304.0 / words[1]);
    QVector<double> keys;
    QVector<double> values;
    double t = 0;
    auto walk = [&](int from, int to) {
        for (int k = from, i = 0; k < to; ++k, ++i) {
            double duration = words[k] * period * 1000;
            if (duration == 0)
                duration = 1;
            const double level = i % 2 == 0 ? 2.0 : 0.5;
            keys << t + 0.1 << t + duration;
            values << level << level;
            t += duration;
        }
    };
    const int onceEnd = 4 + 2 * words[2];
    walk(4, onceEnd);
    const int repeats = m_ui->repeatCount->value();
    if (repeats > 0) {
        for (int pass = 0; pass < qMin(repeats, maxPlottedRepeats); ++pass)
            walk(onceEnd, n);
    }
    m_ui->plot->graph(1)->setData(keys, values);
    m_ui->plot->rescaleAxes();
    m_ui->plot->replot();
}

void ZIR1ActionDialog::ccfChanged(QString ccf)
{
    m_ui->ccfEdit->setPlainText(ccf);
}

void ZIR1ActionDialog::on_learnButton_clicked()
{
    if (!m_localManager) {
        QMessageBox::information(this, tr("Learn"),
            tr("Learning is not available until the connection to the back end is complete."));
        return;
    }
    auto learner = new ZIRLearner(m_localManager.data(), this);
    learner->setWindowFlags(learner->windowFlags() | Qt::Window);
    learner->setWindowModality(Qt::WindowModal);
    connect(learner, &ICCFLearner::accepted, this, &ZIR1ActionDialog::ccfChanged);
    learner->show();
}

void ZIR1ActionDialog::on_irBenchButton_clicked()
{
    auto bench = new IrDialog(m_host, this);
    bench->setWindowModality(Qt::WindowModal);
    bench->setAttribute(Qt::WA_DeleteOnClose);
    connect(bench, &IrDialog::ccfAccepted, this, &ZIR1ActionDialog::ccfChanged);
    bench->setCCF(m_ui->ccfEdit->toPlainText());
    bench->show();
    bench->decodeAttempt();
}

void ZIR1ActionDialog::onZIR1Arrived(QString serial, uchar revision)
{
    Q_UNUSED(serial)
    Q_UNUSED(revision)
    serialListChanged();
}

void ZIR1ActionDialog::onZIR4Arrived(QString serial, uchar revision)
{
    Q_UNUSED(serial)
    Q_UNUSED(revision)
    serialListChanged();
}

void ZIR1ActionDialog::onZIR1Removed(QString serial)
{
    Q_UNUSED(serial)
    serialListChanged();
}

void ZIR1ActionDialog::onZIR4Removed(QString serial)
{
    Q_UNUSED(serial)
    serialListChanged();
}

void ZIR1ActionDialog::serialListChanged()
{
    QStringList serials;
    if (m_zirManager) {
        if (m_subType == 1)
            serials = m_zirManager->getZIR1List();
        else if (m_subType == 4)
            serials = m_zirManager->getZIR4List();
    }
    QComboBox* picker = m_ui->zirPicker;
    QString keep = picker->currentText();
    if (picker->count() == 0) {
        keep = m_node && m_node->action() ? m_node->action()->sValue1() : QString();
        if (keep.isEmpty())
            keep = m_allText;
    }
    {
        // The rebuild passes through other selections; only the kept one is stored.
        const QSignalBlocker block(picker);
        picker->clear();
        picker->addItem(QIcon(QStringLiteral(":/res/symbol_exclamationmark.png")), m_allText);
        for (const QString& serial : serials) {
            const uchar revision = m_zirManager->getHardwareRevision(serial);
            qCDebug(lcZir) << "REVSION = " << revision;
            if (revision == 2)
                picker->addItem(QIcon(QStringLiteral(":/res/shape_circle.png")), serial);
            else
                picker->addItem(serial);
        }
        if (picker->findText(keep, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            picker->addItem(QIcon(QStringLiteral(":/res/symbol_questionmark.png")), keep);
        picker->setCurrentIndex(picker->findText(keep, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    storeSerial(picker->currentText());
}
