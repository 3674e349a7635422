// The window when the back end closes its connection: it says so at once (status bar, its
// indicator, a Log row with the reason), connects again by itself, and tells how many rows it
// missed and why it was closed. And a burst of rows reaches the Log in one update.

#include "clientsettings.h"
#include "frontendcore.h"
#include "frontendfixture.h"
#include "loggerdialog.h"
#include "loggermodel.h"
#include "mainwindow.h"

#include "shared/engine.h"
#include "shared/engineserver.h"

#include <QLabel>
#include <QtTest>
#include <memory>

using namespace Nortavex;

class tst_ConnectionLoss : public QObject
{
    Q_OBJECT

    FrontEndFixture m_fixture;

    struct Window {
        QTemporaryDir dir;
        std::unique_ptr<ClientSettings> clientSettings;
        std::unique_ptr<MainWindow> window;
    };

    std::unique_ptr<Window> makeWindow()
    {
        auto w = std::make_unique<Window>();
        w->clientSettings = std::make_unique<ClientSettings>(QDir(m_fixture.appDir()), QDir(w->dir.path()));
        w->window = std::make_unique<MainWindow>(*w->clientSettings, m_fixture.appDir(), w->dir.path(),
            nullptr, QStringLiteral("testhost"), QStringLiteral("tester"),
            QStringList { QStringLiteral("127.0.0.1") }, FrontEndFixture::password(), m_fixture.port(), false,
            QString(), true);
        return w;
    }

    // The Log's rows whose message holds `text`.
    static QStringList rowsWith(LoggerDialog& log, const QString& text)
    {
        QStringList found;
        LoggerModel& model = *log.model();
        for (int row = 0; row < model.rowCount(); ++row) {
            const QString message = model.data(model.index(row, 3)).toString();
            if (message.contains(text))
                found << message;
        }
        return found;
    }

private slots:
    void initTestCase() { QVERIFY(m_fixture.start()); }

    void cleanupTestCase() { m_fixture.stop(); }

    void aClosedConnectionIsShownAndResumed()
    {
        auto w = makeWindow();
        MainWindow& window = *w->window;
        QSignalSpy connected(&window.core().connection(), &ZandorConnection::connectedToServer);
        QVERIFY(connected.wait(10000));
        LoggerDialog* log = window.findChild<LoggerDialog*>();
        QVERIFY(log);
        QSignalSpy lost(&window.core().connection(), &ZandorConnection::connectionLost);

        // The back end closes it as a front end that does not read: a ceiling so low that the
        // second of a few rows passes it.
        EngineServer& server = *m_fixture.backend().server();
        const EngineServer::Limits shipped = server.limits();
        EngineServer::Limits low = shipped;
        low.backlogCeiling = 1;
        server.setLimits(low);
        Engine& engine = *m_fixture.backend().engine();
        for (int i = 0; i < 5; ++i)
            engine.log(
                IZandor6::Message, QStringLiteral("burst"), QStringLiteral("row %1").arg(i), QString(), 0);
        server.setLimits(shipped);

        QElapsedTimer clock;
        clock.start();
        QVERIFY(lost.wait(2000));
        QTRY_VERIFY_WITH_TIMEOUT(
            !rowsWith(*log, QStringLiteral("connection to the back end was lost")).isEmpty(), 2000);
        QVERIFY(clock.elapsed() < 2000);
        QVERIFY(window.statusLabel()->text().contains(QStringLiteral("Connection lost")));
        QCOMPARE(window.eventIndicator()->pixmap()->toImage(),
            QPixmap(QStringLiteral(":/treeIcons/icons/sign_stop.png")).toImage());

        // It comes back by itself and says what it missed, and why the back end closed it.
        QVERIFY(connected.wait(15000));
        QTRY_VERIFY_WITH_TIMEOUT(!rowsWith(*log, QStringLiteral("rows were missed")).isEmpty(), 5000);
        const QString missed = rowsWith(*log, QStringLiteral("rows were missed")).first();
        QVERIFY2(missed.contains(QStringLiteral("does not read")), qPrintable(missed));
        QVERIFY2(!missed.startsWith(QLatin1Char('0')), qPrintable(missed));
        QCOMPARE(rowsWith(*log, QStringLiteral("Connected to the back end again")).size(), 1);
        QCOMPARE(window.eventIndicator()->pixmap()->toImage(),
            QPixmap(QStringLiteral(":/formIcons/icons/greenOff.png")).toImage());

        // And it is served again.
        engine.log(IZandor6::Message, QStringLiteral("after"), QStringLiteral("back again"), QString(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!rowsWith(*log, QStringLiteral("back again")).isEmpty(), 5000);
    }

    void aBurstReachesTheLogInOneUpdate()
    {
        LoggerDialog log(nullptr, nullptr);
        QSignalSpy inserted(log.model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(log.model(), &QAbstractItemModel::rowsRemoved);
        const int burst = 3 * LoggerModel::maxRows;
        for (int i = 0; i < burst; ++i)
            log.gatherEvent(5, QString::number(i), 1, { QStringLiteral("p") });
        // Nothing is shown row by row, and what waits is bounded.
        QCOMPARE(log.model()->rowCount(), 0);
        QVERIFY(log.pendingRows() <= LoggerModel::maxRows);
        QTRY_COMPARE(log.model()->rowCount(), LoggerModel::maxRows);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(removed.count(), 0);
        LoggerModel& model = *log.model();
        // The rows that never showed are told first, in the place of one more of them.
        const int skipped = burst - LoggerModel::maxRows + 1;
        QCOMPARE(model.data(model.index(0, 3)).toString(),
            QStringLiteral("%1 rows skipped: more arrived at once than the log keeps.").arg(skipped));
        QCOMPARE(model.data(model.index(1, 3)).toString(), QStringLiteral("%1 [ON]").arg(skipped));
        QCOMPARE(model.data(model.index(LoggerModel::maxRows - 1, 3)).toString(),
            QStringLiteral("%1 [ON]").arg(burst - 1));

        // The next batch pushes the oldest out in one removal; rows keep their order.
        log.gatherLog(1, QStringLiteral("S"), QStringLiteral("late"), QString(), 0);
        log.gatherNodeExecuted(QStringLiteral("f"), 3, true);
        QTRY_COMPARE(inserted.count(), 2);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(model.rowCount(), LoggerModel::maxRows);
        QCOMPARE(model.data(model.index(LoggerModel::maxRows - 2, 3)).toString(), QStringLiteral("late"));
        QCOMPARE(
            model.data(model.index(LoggerModel::maxRows - 1, 3)).toString(), QStringLiteral("Triggered"));
        // Nothing was skipped since: no new row says so.
        QCOMPARE(model.data(model.index(0, 3)).toString(), QStringLiteral("%1 [ON]").arg(skipped + 1));
        // A row added directly comes after what was gathered before it.
        log.gatherLog(0, QStringLiteral("S"), QStringLiteral("gathered"), QString(), 0);
        log.logSlot(0, QStringLiteral("S"), QStringLiteral("direct"), QString(), 0);
        QCOMPARE(model.data(model.index(LoggerModel::maxRows - 2, 3)).toString(), QStringLiteral("gathered"));
        QCOMPARE(model.data(model.index(LoggerModel::maxRows - 1, 3)).toString(), QStringLiteral("direct"));
    }
};

QTEST_MAIN(tst_ConnectionLoss)
#include "tst_connectionloss.moc"
