#include "connectingdialog.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class tst_ConnectingDialog : public QObject
{
    Q_OBJECT

    static const int grace = 50;

    static void start(ConnectingDialog& dialog, bool mainWindowVisible)
    {
        dialog.setGraceInterval(grace);
        // As the main window does: started right after construction, shown (or not) later.
        dialog.connectingStarted();
        dialog.mainWindowVisibleChanged(mainWindowVisible);
    }

private slots:
    void initialState()
    {
        ConnectingDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Server Connection"));
        QCOMPARE(dialog.message(), QStringLiteral("Connecting..."));
        QCOMPARE(dialog.buttonText(), QStringLiteral("Cancel"));
        QVERIFY(!dialog.isVisible());
    }

    void quickConnectionNeverShows()
    {
        ConnectingDialog dialog;
        start(dialog, true);
        dialog.connected();
        QVERIFY(!dialog.graceRunning());
        QVERIFY(!dialog.isVisible());
    }

    void slowConnectionShowsAfterTheGracePeriod()
    {
        ConnectingDialog dialog;
        start(dialog, true);
        QVERIFY(!dialog.isVisible());
        QTRY_VERIFY(dialog.isVisible());
        QCOMPARE(dialog.message(), QStringLiteral("Connecting..."));
        dialog.connected();
        QVERIFY(!dialog.isVisible());
    }

    void hiddenMainWindowKeepsItHiddenUntilShown()
    {
        ConnectingDialog dialog;
        start(dialog, false);
        QTRY_VERIFY(!dialog.graceRunning());
        QVERIFY(!dialog.isVisible());
        dialog.mainWindowVisibleChanged(true);
        QVERIFY(dialog.isVisible());
        dialog.mainWindowVisibleChanged(false);
        QVERIFY(!dialog.isVisible());
    }

    void failureShowsAtOnceWithTheReason()
    {
        ConnectingDialog dialog;
        start(dialog, false);
        dialog.connectionFailed(QStringLiteral("Wrong password"));
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.message(), QStringLiteral("Wrong password"));
        QCOMPARE(dialog.buttonText(), QStringLiteral("OK"));
    }

    void lossAndQuickRecoveryStayHiddenButKeepTheText()
    {
        ConnectingDialog dialog;
        start(dialog, true);
        dialog.connected();
        dialog.connectionLost();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.message(),
            QStringLiteral("Temporarily lost connection to server. Attempting reconnect..."));
        dialog.connected();
        QVERIFY(!dialog.graceRunning());
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.message(),
            QStringLiteral("Temporarily lost connection to server. Attempting reconnect..."));
    }

    void longLossShowsAndKeepsTheOkButton()
    {
        ConnectingDialog dialog;
        start(dialog, true);
        dialog.connectionFailed(QStringLiteral("Host not found"));
        dialog.connectionLost();
        QTRY_VERIFY(dialog.isVisible());
        QCOMPARE(dialog.buttonText(), QStringLiteral("OK"));
        QCOMPARE(dialog.message(),
            QStringLiteral("Temporarily lost connection to server. Attempting reconnect..."));
    }

    void shownAgainWhenTheWindowReturnsAfterTheGrace()
    {
        ConnectingDialog dialog;
        start(dialog, true);
        QTRY_VERIFY(dialog.isVisible());
        dialog.mainWindowVisibleChanged(false);
        QVERIFY(!dialog.isVisible());
        dialog.mainWindowVisibleChanged(true);
        QVERIFY(dialog.isVisible());
    }

    void buttonAsksToExit_data()
    {
        QTest::addColumn<bool>("failedFirst");
        QTest::newRow("Cancel") << false;
        QTest::newRow("OK") << true;
    }

    void buttonAsksToExit()
    {
        QFETCH(bool, failedFirst);
        ConnectingDialog dialog;
        if (failedFirst)
            dialog.connectionFailed(QStringLiteral("x"));
        QSignalSpy exit(&dialog, &ConnectingDialog::exitZandor);
        dialog.findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
        QCOMPARE(exit.count(), 1);
    }
};

QTEST_MAIN(tst_ConnectingDialog)
#include "tst_connectingdialog.moc"
