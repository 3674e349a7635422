#include "zirlearner.h"

#include "izirmanager.h"
#include "ui_zirlearner.h"

#include "commonui/qcustomplot.h"

#include "zircorelogging.h"
#include <QDebug>
#include <QPointer>
#include <QStringList>

namespace
{

// Raw points after which the dialog stops taking chunks.
const int rawPointLimit = 600;
const double frequencyUnit = 4194304.0;

} // namespace

ZIRLearner::ZIRLearner(Nortavex::IZIRManager* manager, QWidget* parent)
    : ICCFLearner(parent)
    , m_manager(manager)
    , m_ui(new Ui::ZIRLearner)
{
    m_ui->setupUi(this);

    QCustomPlot* plot = m_ui->plot;
    plot->setNoAntialiasingOnDrag(true);
    plot->setNotAntialiasedElements(QCP::aeAll);
    plot->setBackground(QBrush(Qt::black));
    for (QCPAxis* axis : { plot->xAxis, plot->yAxis }) {
        axis->setBasePen(QPen(Qt::white));
        axis->grid()->setPen(QPen(QColor(50, 50, 50)));
        axis->setTickPen(QPen(Qt::white));
        axis->setSubTickPen(QPen(Qt::white));
        axis->setLabelColor(Qt::white);
        axis->setTickLabelColor(Qt::white);
    }
    plot->yAxis->setRange(-0.1, 2.2);
    plot->yAxis->setTickLabels(false);
    Nortavex::setAxisTickStep(plot->yAxis, 1.0);
    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    for (int i = 0; i < plot->axisRectCount(); ++i) {
        QCPAxisRect* rect = plot->axisRect(i);
        rect->setRangeDrag(Qt::Horizontal);
        rect->setRangeZoom(Qt::Horizontal);
        rect->setAutoMargins(QCP::msNone);
        rect->setMargins(QMargins(0, 5, 0, 0));
    }
    plot->addGraph()->setPen(QPen(Qt::red, 2));
    plot->addGraph()->setPen(QPen(Qt::blue, 2));

    connect(m_manager, &Nortavex::IZIRManager::zir1Arrived, this, &ZIRLearner::zirArrived);
    connect(m_manager, &Nortavex::IZIRManager::zir1Removed, this, &ZIRLearner::zirRemoved);
    connect(m_manager, &Nortavex::IZIRManager::learnRaw, this, &ZIRLearner::learnRaw);
    connect(&m_learner, &CCFLearner::ccfChanged, this, &ZIRLearner::ccfLearned);
    connect(&m_learner, &CCFLearner::frequencyChanged, this, &ZIRLearner::frequencyChanged);
    connect(m_ui->ccfEdit, &QLineEdit::textChanged, this, &ZIRLearner::ccfChanged);

    requestZIR1List();
}

ZIRLearner::~ZIRLearner()
{
    delete m_ui;
}

void ZIRLearner::requestZIR1List()
{
    // A proxy answers later, possibly after the dialog has gone.
    QPointer<ZIRLearner> self(this);
    m_manager->getZIR1ListAsync([self](const QStringList& serials) {
        if (self)
            self->zirList(serials);
    });
}

void ZIRLearner::setCCF(const QString& ccf)
{
    if (ccf == m_ccf)
        return;
    m_ccf = ccf;
    ccfChanged(ccf);
}

QString ZIRLearner::ccf() const
{
    return m_ccf;
}

void ZIRLearner::startLearn()
{
    if (m_ui->zirPicker->count() == 0) {
        m_pendingStart = true;
        return;
    }
    beginLearning();
}

void ZIRLearner::beginLearning()
{
    m_serial = m_ui->zirPicker->currentText();
    if (m_serial.isEmpty()) {
        qCDebug(lcZircore) << "ZIRLearner::beginLearning / no ZIR-1 found yet.";
        return;
    }
    m_manager->learn(m_serial);
    m_learner.reset();
    m_rawX.clear();
    m_rawY.clear();
    m_rawTime = 0.0;
    m_ui->plot->graph(0)->data()->clear();
    m_ui->plot->rescaleAxes();
    m_ui->plot->replot();
    if (!m_ui->learnButton->isChecked())
        m_ui->learnButton->setChecked(true);
}

void ZIRLearner::zirList(const QStringList& serials)
{
    m_ui->zirPicker->clear();
    for (const QString& serial : serials)
        m_ui->zirPicker->addItem(serial);
    if (m_pendingStart) {
        m_pendingStart = false;
        beginLearning();
    }
}

void ZIRLearner::zirArrived(QString serial, uchar rev)
{
    Q_UNUSED(serial)
    Q_UNUSED(rev)
    requestZIR1List();
}

void ZIRLearner::zirRemoved(QString serial)
{
    if (m_ui->zirPicker->currentText() == serial && m_ui->learnButton->isChecked())
        m_ui->learnButton->toggle();
    const int index = m_ui->zirPicker->findText(serial, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        m_ui->zirPicker->removeItem(index);
}

void ZIRLearner::learnRaw(QString serial, QVector<quint16> pulses, uchar modulation)
{
    if (m_rawX.size() > rawPointLimit) {
        if (m_ui->learnButton->isChecked())
            m_ui->learnButton->toggle();
        return;
    }
    m_learner.receive(serial, pulses, modulation);

    QVector<double> x;
    QVector<double> y;
    int i = 0;
    if (m_rawX.isEmpty()) {
        x.append(0.0);
        y.append(1.1);
        m_rawX.append(0.0);
        m_rawY.append(1.1);
        i = 1;
    }
    for (; i < pulses.size(); ++i) {
        double length = pulses.at(i) * 4 / 1000.0;
        if (length == 0.0)
            length = 1.0;
        const int points = m_rawX.size() % 4;
        const double level = (points == 1 || points == 2) ? 2.0 : 1.1;
        const double xs[2] = { m_rawTime + 0.05, m_rawTime + length };
        for (double px : xs) {
            x.append(px);
            y.append(level);
            m_rawX.append(px);
            m_rawY.append(level);
        }
        m_rawTime += length;
    }
    m_ui->plot->graph(0)->addData(x, y, true);
    m_ui->plot->rescaleAxes();
    m_ui->plot->replot();
}

void ZIRLearner::frequencyChanged(double frequency)
{
    m_ui->frequencyLabel->setText(tr("Frequency: %1 Hz").arg(frequency));
}

void ZIRLearner::ccfLearned(QString ccf)
{
    m_ui->ccfEdit->setText(ccf);
}

void ZIRLearner::ccfChanged(QString ccf)
{
    QVector<quint16> words;
    const QStringList parts = ccf.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    for (const QString& part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok, 16);
        if (!ok)
            return;
        words.append(quint16(value & 0xFFFF));
    }
    if (words.size() < 4 || words.size() != 4 + 2 * (int(words.at(2)) + int(words.at(3)))) {
        qCDebug(lcZircore) << "CCF Parse Error";
        return;
    }

    const double period = words.at(1) / frequencyUnit;
    QVector<double> x;
    QVector<double> y;
    double time = 0.0;
    auto drawPart = [&](int first, int count) {
        for (int i = 0; i < count; ++i) {
            double length = words.at(first + i) * period * 1000.0;
            if (length == 0.0)
                length = 1.0;
            const double level = (i % 2 == 0) ? 0.9 : 0.0;
            x << time + 0.05 << time + length;
            y << level << level;
            time += length;
        }
    };
    const int onceWords = 2 * words.at(2);
    const int repeatWords = 2 * words.at(3);
    drawPart(4, onceWords);
    for (int r = 0; r < 4; ++r)
        drawPart(4 + onceWords, repeatWords);

    m_ui->plot->graph(1)->setData(x, y);
    m_ui->plot->rescaleAxes();
    m_ui->plot->replot();
}

void ZIRLearner::on_learnButton_clicked()
{
    if (m_ui->learnButton->isChecked())
        beginLearning();
    else
        m_manager->cancelLearn(m_serial);
}

void ZIRLearner::on_okButton_clicked()
{
    m_manager->cancelLearn(m_serial);
    emit accepted(m_ui->ccfEdit->text());
    deleteLater();
}

void ZIRLearner::on_cancelButton_clicked()
{
    m_manager->cancelLearn(m_serial);
    emit rejected();
    deleteLater();
}

void ZIRLearner::on_zirPicker_currentIndexChanged(int index)
{
    Q_UNUSED(index)
    m_manager->cancelLearn(m_serial);
    m_serial = m_ui->zirPicker->currentText();
}

void ZIRLearner::on_learnButton_toggled(bool checked)
{
    m_ui->learnButton->setText(checked ? tr("Cancel") : tr("Learn"));
}
