#include "servicecontrol.h"

#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

// The dialog against stand-ins for the service manager and the consent prompt: the PATH of the
// test holds only a "systemctl" that answers from two state files and a "pkexec" that records
// its arguments and ends with a chosen code. Nothing real is asked or started.
class tst_ServiceControl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void buttonsFollowTheState_data();
    void buttonsFollowTheState();
    void followsChangesFromOutside();
    void pollGoesOnWhileClosed();
    void startsTheServiceProgram_data();
    void startsTheServiceProgram();
    void dialogGoneBeforeTheAnswer();

private:
    void setState(bool installed, bool running);
    void writeScript(const QString& name, const QByteArray& body);
    QString path(const QString& name) const { return m_dir.filePath(name); }
    static QPushButton* button(ServiceControl& dialog, const QString& name)
    {
        return dialog.findChild<QPushButton*>(name);
    }
    static bool processesDone()
    {
        return QCoreApplication::instance()
            ->findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly)
            .isEmpty();
    }

    QTemporaryDir m_dir;
    QByteArray m_savedPath;
};

void tst_ServiceControl::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_savedPath = qgetenv("PATH");
    qputenv("PATH", m_dir.path().toLocal8Bit());
    // Answers from two state files, the way the service manager reports a unit.
    QByteArray script
        = "if [ -e 'DIR/installed' ]; then echo LoadState=loaded; else echo LoadState=not-found; fi\n"
          "if [ -e 'DIR/running' ]; then echo ActiveState=active; else echo ActiveState=inactive; fi\n";
    writeScript(QStringLiteral("systemctl"), script.replace("DIR", m_dir.path().toLocal8Bit()));
}

void tst_ServiceControl::cleanupTestCase()
{
    qputenv("PATH", m_savedPath);
}

void tst_ServiceControl::init()
{
    setState(false, false);
    QFile::remove(path(QStringLiteral("pkexec")));
    QFile::remove(path(QStringLiteral("pkexec.args")));
    QFile::remove(path(QStringLiteral("answer")));
}

void tst_ServiceControl::cleanup()
{
    // A started prompt must be over before the next test changes the stand-ins.
    QTRY_VERIFY(processesDone());
}

void tst_ServiceControl::writeScript(const QString& name, const QByteArray& body)
{
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("#!/bin/sh\n" + body);
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void tst_ServiceControl::setState(bool installed, bool running)
{
    for (const auto& [name, on] : { std::make_pair(QStringLiteral("installed"), installed),
             std::make_pair(QStringLiteral("running"), running) }) {
        QFile file(path(name));
        if (on)
            QVERIFY(file.open(QIODevice::WriteOnly));
        else
            QFile::remove(file.fileName());
    }
}

void tst_ServiceControl::buttonsFollowTheState_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("installText");
    QTest::addColumn<bool>("runEnabled");
    QTest::addColumn<QString>("runText");

    QTest::newRow("not installed") << false << false << "Install Service" << false << "Start service";
    QTest::newRow("installed, stopped") << true << false << "Uninstall Service" << true << "Start service";
    QTest::newRow("installed, running") << true << true << "Uninstall Service" << true << "Stop service";
    // The run button's text follows the running state even while it is disabled.
    QTest::newRow("running, not installed") << false << true << "Install Service" << false << "Stop service";
}

void tst_ServiceControl::buttonsFollowTheState()
{
    QFETCH(bool, installed);
    QFETCH(bool, running);
    QFETCH(QString, installText);
    QFETCH(bool, runEnabled);
    QFETCH(QString, runText);

    setState(installed, running);
    // The state shows at construction, before the first poll.
    ServiceControl dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Zandor Service Settings"));
    QCOMPARE(button(dialog, QStringLiteral("installServiceButton"))->text(), installText);
    QCOMPARE(button(dialog, QStringLiteral("runServiceButton"))->isEnabled(), runEnabled);
    QCOMPARE(button(dialog, QStringLiteral("runServiceButton"))->text(), runText);
}

void tst_ServiceControl::followsChangesFromOutside()
{
    ServiceControl dialog;
    dialog.show();
    QPushButton* install = button(dialog, QStringLiteral("installServiceButton"));
    QPushButton* run = button(dialog, QStringLiteral("runServiceButton"));
    QCOMPARE(install->text(), QStringLiteral("Install Service"));

    setState(true, true);
    QTRY_COMPARE(install->text(), QStringLiteral("Uninstall Service"));
    QTRY_COMPARE(run->text(), QStringLiteral("Stop service"));
    QVERIFY(run->isEnabled());

    setState(false, false);
    QTRY_COMPARE(install->text(), QStringLiteral("Install Service"));
    QTRY_VERIFY(!run->isEnabled());
    QCOMPARE(run->text(), QStringLiteral("Start service"));
}

void tst_ServiceControl::pollGoesOnWhileClosed()
{
    ServiceControl dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(button(dialog, QStringLiteral("closeButton")), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());

    setState(true, false);
    QTRY_COMPARE(
        button(dialog, QStringLiteral("installServiceButton"))->text(), QStringLiteral("Uninstall Service"));
}

void tst_ServiceControl::startsTheServiceProgram_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<int>("promptExit"); // -1: no pkexec on the system
    QTest::addColumn<QString>("option"); // empty: nothing started
    QTest::addColumn<QString>("failureTitle"); // empty: no box
    QTest::addColumn<QString>("failureText");

    const QString install = QStringLiteral("installServiceButton");
    const QString run = QStringLiteral("runServiceButton");
    const QString adminHint = QStringLiteral("Most likely you do not have administrative privileges. ");
    const QString rightClick = QStringLiteral("Try to run Zandor as administrator. This can be done by right "
                                              "clicking and selecting run as administrator.");
    const QString runAsAdmin = QStringLiteral("Run Zandor as administrator to fix this.");
    const QString installFailed
        = QStringLiteral("The service failed to install (%1). \n").arg(ServiceControl::programPath())
        + adminHint + rightClick;
    const QString uninstallFailed
        = QStringLiteral("The service failed to uninstall. \n") + adminHint + rightClick;
    const QString startFailed = QStringLiteral("The service failed to start.\n") + adminHint + runAsAdmin;
    const QString stopFailed = QStringLiteral("The service failed to stop.\n") + adminHint + runAsAdmin;

    QTest::newRow("install") << false << false << install << 0 << "-i" << QString() << QString();
    QTest::newRow("uninstall") << true << false << install << 0 << "-u" << QString() << QString();
    QTest::newRow("start") << true << false << run << 0 << "-s" << QString() << QString();
    QTest::newRow("stop") << true << true << run << 0 << "-t" << QString() << QString();
    QTest::newRow("install declined") << false << false << install << 126 << "-i"
                                      << "Service Failed to install" << installFailed;
    QTest::newRow("uninstall not authorised") << true << true << install << 127 << "-u"
                                              << "Service Failed to uninstall" << uninstallFailed;
    QTest::newRow("start declined") << true << false << run << 126 << "-s"
                                    << "Service Failed to start" << startFailed;
    QTest::newRow("stop declined") << true << true << run << 126 << "-t"
                                   << "Service Failed to stop" << stopFailed;
    // The service program's own failure shows only in the next poll.
    QTest::newRow("service program fails") << true << false << run << 1 << "-s" << QString() << QString();
    QTest::newRow("no consent program")
        << true << false << run << -1 << QString() << "Service Failed to start" << startFailed;
}

void tst_ServiceControl::startsTheServiceProgram()
{
    QFETCH(bool, installed);
    QFETCH(bool, running);
    QFETCH(QString, buttonName);
    QFETCH(int, promptExit);
    QFETCH(QString, option);
    QFETCH(QString, failureTitle);
    QFETCH(QString, failureText);

    if (promptExit >= 0) {
        writeScript(QStringLiteral("pkexec"),
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                + path(QStringLiteral("pkexec.args")).toLocal8Bit() + "'\nexit "
                + QByteArray::number(promptExit) + "\n");
    }
    setState(installed, running);
    ServiceControl dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(button(dialog, buttonName), Qt::LeftButton);
    QTRY_VERIFY(processesDone());

    QFile arguments(path(QStringLiteral("pkexec.args")));
    if (option.isEmpty()) {
        QVERIFY(!arguments.exists());
    } else {
        QVERIFY(arguments.open(QIODevice::ReadOnly));
        const QStringList expected { ServiceControl::programPath(), option, QString() };
        QCOMPARE(QString::fromUtf8(arguments.readAll()).split(QLatin1Char('\n')), expected);
    }

    auto* box = dialog.findChild<QMessageBox*>();
    if (failureTitle.isEmpty()) {
        QVERIFY(!box);
        return;
    }
    QVERIFY(box);
    QCOMPARE(dialog.findChildren<QMessageBox*>().size(), 1);
    QCOMPARE(box->icon(), QMessageBox::Critical);
    QCOMPARE(box->windowTitle(), failureTitle);
    QCOMPARE(box->text(), failureText);
    QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    box->close();
}

void tst_ServiceControl::dialogGoneBeforeTheAnswer()
{
    // The prompt answers "declined" only after the dialog is gone: nothing may reach it then.
    QByteArray script = "while [ ! -e 'DIR/answer' ]; do :; done\nexit 126\n";
    writeScript(QStringLiteral("pkexec"), script.replace("DIR", m_dir.path().toLocal8Bit()));
    {
        ServiceControl dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(button(dialog, QStringLiteral("installServiceButton")), Qt::LeftButton);
        QVERIFY(!processesDone());
    }
    QFile answer(path(QStringLiteral("answer")));
    QVERIFY(answer.open(QIODevice::WriteOnly));
    QTRY_VERIFY(processesDone());
    QVERIFY(QApplication::topLevelWidgets().isEmpty()
        || std::none_of(QApplication::topLevelWidgets().cbegin(), QApplication::topLevelWidgets().cend(),
            [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; }));
}

QTEST_MAIN(tst_ServiceControl)
#include "tst_servicecontrol.moc"
