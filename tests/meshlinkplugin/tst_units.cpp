#include <QtTest>
class TstMeshlinkUnits : public QObject
{
    Q_OBJECT
private slots:
    void placeholder() { }
};
QTEST_GUILESS_MAIN(TstMeshlinkUnits)
#include "tst_units.moc"
