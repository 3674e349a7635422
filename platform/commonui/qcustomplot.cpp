#include "commonui/qcustomplot.h"
#include "commonuilogging.h"

namespace Nortavex
{

void setAxisTickStep(QCPAxis* axis, double step)
{
    if (!axis || step <= 0.0) {
        qCDebug(lcCommonUi) << "Nortavex::setAxisTickStep / no axis or step not positive" << step;
        return;
    }
    QSharedPointer<QCPAxisTickerFixed> ticker(new QCPAxisTickerFixed);
    ticker->setTickStep(step);
    ticker->setScaleStrategy(QCPAxisTickerFixed::ssNone);
    axis->setTicker(ticker);
}

} // namespace Nortavex
