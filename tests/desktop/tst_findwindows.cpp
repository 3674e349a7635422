// Window targets matched against real windows: title, class and executable, exact and as
// substrings, child windows, the n-th match and hidden windows. Names are read back with xprop.

#include "displayfixture.h"

#include "desktop/findwindows.h"
#include "shared/target.h"

#include <QtTest>

using Nortavex::Target;

class TstFindWindows : public QObject
{
    Q_OBJECT

    ZandorTest::DisplayFixture m_display;
    ZandorTest::ProbeWindow* m_alpha = nullptr;
    ZandorTest::ProbeWindow* m_beta = nullptr;
    ZandorTest::ProbeWindow* m_gamma = nullptr;

    QString title(quint32 wnd)
    {
        const QString out = m_display.run(QStringLiteral("xprop"),
            { QStringLiteral("-id"), QString::number(wnd), QStringLiteral("_NET_WM_NAME") });
        const int quote = out.indexOf(QLatin1Char('"'));
        return quote < 0 ? QString() : out.mid(quote + 1).section(QLatin1Char('"'), 0, 0);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_display.start(&error), qPrintable(error));
        m_alpha = new ZandorTest::ProbeWindow(m_display, this);
        QVERIFY(m_alpha->start({ QStringLiteral("--title=Alpha Probe"), QStringLiteral("--class=ProbeA"),
            QStringLiteral("--button=Go"), QStringLiteral("--check=Tick") }));
        m_beta = new ZandorTest::ProbeWindow(m_display, this);
        QVERIFY(m_beta->start({ QStringLiteral("--title=Beta probe"), QStringLiteral("--class=ProbeB") }));
        m_gamma = new ZandorTest::ProbeWindow(m_display, this);
        QVERIFY(m_gamma->start({ QStringLiteral("--title=Gamma"), QStringLiteral("--class=ProbeC") }));
        int code = -1;
        m_display.run(QStringLiteral("xdotool"),
            { QStringLiteral("windowunmap"), QStringLiteral("--sync"), QString::number(m_gamma->window()) },
            &code);
        QCOMPARE(code, 0);
    }

    void cleanupTestCase()
    {
        delete m_alpha;
        delete m_beta;
        delete m_gamma;
    }

    void match_data()
    {
        QTest::addColumn<int>("matchBy");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("childName");
        QTest::addColumn<QString>("childClass");
        QTest::addColumn<bool>("subMatch");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<int>("oneMatch"); // -1: off, else matchNum
        QTest::addColumn<QStringList>("titles");
        const QStringList none;
        const QStringList ab { QStringLiteral("Alpha Probe"), QStringLiteral("Beta probe") };
        QTest::newRow("title exact") << 0x1 << "Alpha Probe"
                                     << ""
                                     << ""
                                     << ""
                                     << "" << false << false << -1 << QStringList { "Alpha Probe" };
        QTest::newRow("title case differs") << 0x1 << "alpha probe"
                                            << ""
                                            << ""
                                            << ""
                                            << "" << false << false << -1 << none;
        QTest::newRow("title part, sub") << 0x1 << "ALPHA"
                                         << ""
                                         << ""
                                         << ""
                                         << "" << true << false << -1 << QStringList { "Alpha Probe" };
        QTest::newRow("title part, exact") << 0x1 << "Alpha"
                                           << ""
                                           << ""
                                           << ""
                                           << "" << false << false << -1 << none;
        QTest::newRow("class") << 0x2 << ""
                               << "ProbeB"
                               << ""
                               << ""
                               << "" << false << false << -1 << QStringList { "Beta probe" };
        QTest::newRow("class part, sub") << 0x2 << ""
                                         << "probe"
                                         << ""
                                         << ""
                                         << "" << true << false << -1 << ab;
        QTest::newRow("executable file name") << 0x4 << ""
                                              << ""
                                              << "probewindow"
                                              << ""
                                              << "" << false << false << -1 << ab;
        QTest::newRow("executable path")
            << 0x4 << ""
            << "" << QCoreApplication::applicationDirPath() + QStringLiteral("/probewindow") << ""
            << "" << false << false << -1 << ab;
        QTest::newRow("title and class disagree") << 0x3 << "Alpha Probe"
                                                  << "ProbeB"
                                                  << ""
                                                  << ""
                                                  << "" << false << false << -1 << none;
        QTest::newRow("title and class agree") << 0x3 << "Beta probe"
                                               << "ProbeB"
                                               << ""
                                               << ""
                                               << "" << false << false << -1 << QStringList { "Beta probe" };
        QTest::newRow("child class") << 0x82 << ""
                                     << "ProbeA"
                                     << ""
                                     << ""
                                     << "Button" << false << false << -1 << QStringList { "Go", "Tick" };
        QTest::newRow("child title alone") << 0x40 << ""
                                           << ""
                                           << ""
                                           << "Tick"
                                           << "" << false << false << -1 << QStringList { "Tick" };
        QTest::newRow("child of another window")
            << 0xC0 << ""
            << ""
            << ""
            << "Tick"
            << "Button" << false << false << -1 << QStringList { "Tick" };
        QTest::newRow("one match of two") << 0x2 << ""
                                          << "probe"
                                          << ""
                                          << ""
                                          << "" << true << false << 1 << QStringList { "*" };
        QTest::newRow("one match beyond") << 0x2 << ""
                                          << "probe"
                                          << ""
                                          << ""
                                          << "" << true << false << 5 << none;
        QTest::newRow("no rule") << 0 << "Alpha Probe"
                                 << ""
                                 << ""
                                 << ""
                                 << "" << false << false << -1 << none;
        QTest::newRow("hidden left out") << 0x1 << "Gamma"
                                         << ""
                                         << ""
                                         << ""
                                         << "" << false << false << -1 << none;
        QTest::newRow("hidden asked for") << 0x1 << "Gamma"
                                          << ""
                                          << ""
                                          << ""
                                          << "" << false << true << -1 << QStringList { "Gamma" };
    }

    void match()
    {
        QFETCH(int, matchBy);
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, executable);
        QFETCH(QString, childName);
        QFETCH(QString, childClass);
        QFETCH(bool, subMatch);
        QFETCH(bool, hidden);
        QFETCH(int, oneMatch);
        QFETCH(QStringList, titles);
        Target target;
        target.setMatchBy(matchBy);
        target.setName(name);
        target.setClassName(className);
        target.setExecutable(executable);
        target.setChildName(childName);
        target.setChildClassName(childClass);
        target.setSubMatch(subMatch);
        target.setMatchHidden(hidden);
        target.setOneMatch(oneMatch >= 0);
        target.setMatchNum(qMax(0, oneMatch));
        FindWindows finder;
        QCOMPARE(finder.fastMatch(&target), !titles.isEmpty());
        QStringList got;
        for (QObject* child : finder.children())
            got << title(qobject_cast<WindowObject*>(child)->wnd());
        got.sort();
        if (titles == QStringList { QStringLiteral("*") }) {
            // Either of the two, but exactly one.
            QCOMPARE(got.size(), 1);
            QVERIFY(
                got.first() == QLatin1String("Alpha Probe") || got.first() == QLatin1String("Beta probe"));
        } else {
            QCOMPARE(got, titles);
        }
        // A second search drops the first one's results.
        target.setMatchBy(0);
        QVERIFY(!finder.fastMatch(&target));
        QVERIFY(finder.children().isEmpty());
    }

    void foregroundAndTexts()
    {
        int code = -1;
        m_display.run(QStringLiteral("xdotool"),
            { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(m_beta->window()) },
            &code);
        QCOMPARE(code, 0);
        FindWindows finder;
        WindowObject* front = finder.getForegroundWindow();
        QVERIFY(front);
        QCOMPARE(front->wnd(), m_beta->window());
        QCOMPARE(front->className(), QStringLiteral("ProbeB"));
        QCOMPARE(QFileInfo(front->executable()).fileName(), QStringLiteral("probewindow"));
        QVERIFY(FindWindows::isWin64(front->executable()));
        Target target;
        target.setMatchBy(0x1);
        target.setName(QStringLiteral("Beta probe"));
        QVERIFY(front->match(&target, true));
        target.setName(QStringLiteral("Alpha Probe"));
        QVERIFY(!front->match(&target, true));
        QCOMPARE(FindWindows::getWindowName(0), QString());
        QVERIFY(FindWindows::currentSession().endsWith(QLatin1Char('|') + qEnvironmentVariable("USER")));
    }
};

QTEST_GUILESS_MAIN(TstFindWindows)
#include "tst_findwindows.moc"
