#include "aboutdialog.h"

#include "shared/settings.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class tst_AboutDialog : public QObject
{
    Q_OBJECT
private slots:
    void showsVersionAndCloses();
};

void tst_AboutDialog::showsVersionAndCloses()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Nortavex::Settings settings(
        dir.path(), dir.path(), QStringLiteral("testhost"), QStringLiteral("tester"), false);
    AboutDialog dialog(settings);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(
        dialog.findChild<QLabel*>(QStringLiteral("versionLabel"))->text(), QStringLiteral("Zandor 6.0.0.94"));

    // Kept between showings: OK only hides it.
    for (int round = 0; round < 2; ++round) {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("pushButton")), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
    }
}

QTEST_MAIN(tst_AboutDialog)
#include "tst_aboutdialog.moc"
