#include "aboutdialog.h"

#include "shared/settings.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

class tst_AboutDialog : public QObject
{
    Q_OBJECT
private slots:
    void showsVersionAndCloses();
    void linksOpenOutside();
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

// Records the addresses the desktop would open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

void tst_AboutDialog::linksOpenOutside()
{
    QTemporaryDir dir;
    Nortavex::Settings settings(
        dir.path(), dir.path(), QStringLiteral("testhost"), QStringLiteral("tester"), false);
    AboutDialog dialog(settings);
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    auto* support = dialog.findChild<QLabel*>(QStringLiteral("label_6"));
    QVERIFY(support->openExternalLinks());
    QVERIFY(support->text().contains(AboutDialog::supportAddress()));
    emit support->linkActivated(AboutDialog::supportAddress());
    auto* browser = dialog.findChild<QTextBrowser*>(QStringLiteral("textBrowser"));
    QVERIFY(browser->openExternalLinks());
    // The terms carry the notices of the shipped zip-code data.
    QVERIFY(browser->toPlainText().contains(QStringLiteral("Dav Glass")));
    QVERIFY(browser->toPlainText().contains(QStringLiteral("Dor Technologies")));
    QVERIFY(!dialog.findChild<QLabel*>(QStringLiteral("label"))->pixmap(Qt::ReturnByValue).isNull());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A click on the link reaches the desktop's handler.
    const QPoint centre = support->rect().center();
    QTest::mouseClick(support, Qt::LeftButton, {}, QPoint(5, centre.y()));
    QTRY_VERIFY(!recorder.urls.isEmpty());
    QCOMPARE(recorder.urls.first(), QUrl(AboutDialog::supportAddress()));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

QTEST_MAIN(tst_AboutDialog)
#include "tst_aboutdialog.moc"
