#include "uirtlinkccflearner.h"

#include "irbase/ccfirencoding.h"
#include "ui_uirtlinkccflearner.h"
#include "uirtlinkdriver.h"

#include "uirtlinklogging.h"
#include <QDebug>

using namespace Nortavex;

namespace
{

// Width of a drawn edge.
const double edge = 0.000001;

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

UirtlinkCCFLearner::UirtlinkCCFLearner(UirtlinkDriver* driver, QWidget* parent)
    : ICCFLearner(parent)
    , m_driver(driver)
    , m_ui(new Ui::UirtlinkCCFLearner)
{
    m_ui->setupUi(this);
    QCustomPlot* plot = m_ui->plot;
    plot->setBackground(QBrush(Qt::black));
    styleAxis(plot->xAxis);
    styleAxis(plot->yAxis);
    plot->setNotAntialiasedElements(QCP::aeAll);
    plot->setNoAntialiasingOnDrag(true);
    plot->yAxis->setRange(-0.1, 2.2);
    plot->yAxis->setTickLabels(false);
    setAxisTickStep(plot->yAxis, 1);
    plot->addGraph()->setPen(QPen(Qt::red, 2));
    if (m_driver) {
        connect(m_driver, &UirtlinkDriver::learn, this, &UirtlinkCCFLearner::onLearn);
        connect(m_driver, &UirtlinkDriver::learnDone, this, &UirtlinkCCFLearner::onLearnDone);
    }
}

UirtlinkCCFLearner::~UirtlinkCCFLearner()
{
    delete m_ui;
}

void UirtlinkCCFLearner::setCCF(const QString& ccf)
{
    qCDebug(lcUirtlink) << "PLOTTING...";
    m_ui->ccfEdit->setPlainText(ccf);
    QCPGraph* graph = m_ui->plot->graph(0);
    graph->data()->clear();
    CCFIrEncoding encoding;
    if (!encoding.parse(ccf))
        return;
    double t = 0;
    graph->addData(0, 0.01);
    graph->addData(edge, 1);
    bool high = true;
    for (const QList<int>& part : { encoding.oneTime(), encoding.repeating() }) {
        for (int duration : part) {
            t += duration;
            graph->addData(t, high ? 1 : 0.01);
            graph->addData(t + edge, high ? 0.01 : 1);
            high = !high;
        }
    }
    graph->data()->remove(t + edge);
    m_ui->plot->rescaleAxes();
    m_ui->plot->replot();
}

QString UirtlinkCCFLearner::ccf() const
{
    return m_ui->ccfEdit->toPlainText();
}

void UirtlinkCCFLearner::startLearn()
{
    on_learnButton_clicked();
}

void UirtlinkCCFLearner::onLearn(uint progress, uint quality, ulong carrier)
{
    m_ui->progress->setValue(int(progress));
    m_ui->quality->setValue(int(quality));
    m_ui->frequency->setText(QString::number(carrier));
}

void UirtlinkCCFLearner::onLearnDone(QString ccf)
{
    setCCF(ccf);
    m_learning = false;
    m_ui->learnButton->setText(tr("Learn"));
}

void UirtlinkCCFLearner::on_learnButton_clicked()
{
    if (m_learning) {
        m_driver->abortLearning();
        m_learning = false;
        m_ui->learnButton->setText(tr("Learn"));
        return;
    }
    m_ui->progress->setValue(0);
    m_ui->quality->setValue(0);
    m_driver->startLearning();
    m_learning = true;
    m_ui->learnButton->setText(tr("Abort Learning"));
}

void UirtlinkCCFLearner::on_okButton_clicked()
{
    if (m_learning) {
        m_driver->abortLearning();
        m_learning = false;
    }
    const QString text = ccf();
    if (text.isEmpty())
        emit rejected();
    else
        emit accepted(text);
    deleteLater();
}

void UirtlinkCCFLearner::on_cancelButton_clicked()
{
    if (m_learning) {
        m_driver->abortLearning();
        m_learning = false;
    }
    emit rejected();
    deleteLater();
}
