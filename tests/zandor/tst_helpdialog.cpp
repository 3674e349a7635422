#include "helpdialog.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

// The help window over a small collection built here with Qt's help generator: a start page, a
// page for the connection dialog, one for the device manager and one without an identifier.
class tst_HelpDialog : public QObject
{
    Q_OBJECT
public slots:
    // Stands in for the desktop's handler of web and mail links.
    void openExternally(const QUrl& url) { m_opened.append(url); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void startPageWithoutShowing();
    void showIdentifier_data();
    void showIdentifier();
    void missingCollection();
    void links_data();
    void links();
    void readsOnlyTheCollection_data();
    void readsOnlyTheCollection();

private:
    static QUrl page(const QString& file)
    {
        return QUrl(QStringLiteral("qthelp://com.nortavex.zandor.6.0/doc/HTML/") + file);
    }
    static QTextBrowser* browser(HelpDialog& dialog) { return dialog.findChild<QTextBrowser*>(); }
    void writeFile(const QString& name, const QByteArray& content);

    QTemporaryDir m_collectionDir;
    QTemporaryDir m_emptyDir;
    QString m_savedCurrent;
    QList<QUrl> m_opened;
};

void tst_HelpDialog::writeFile(const QString& name, const QByteArray& content)
{
    QFile file(m_collectionDir.filePath(name));
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
}

void tst_HelpDialog::initTestCase()
{
    QVERIFY(m_collectionDir.isValid());
    QVERIFY(m_emptyDir.isValid());
    m_savedCurrent = QDir::currentPath();
    const QString generator
        = QLibraryInfo::location(QLibraryInfo::BinariesPath) + QStringLiteral("/qhelpgenerator");
    if (!QFileInfo(generator).isExecutable())
        QSKIP("Qt's help generator is not installed");

    auto html = [](const QByteArray& title, const QByteArray& body) {
        return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
    };
    writeFile(QStringLiteral("HTML/introduction.htm"),
        html("Introduction", "Start page marker. <a href=\"connect.htm\">Connecting</a>"));
    writeFile(QStringLiteral("HTML/connect.htm"), html("Connecting", "Connection page marker."));
    writeFile(QStringLiteral("HTML/devices.htm"), html("Devices", "Device page marker."));
    writeFile(QStringLiteral("HTML/other.htm"), html("Other", "Other page marker."));
    writeFile(QStringLiteral("zandor.qhp"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<QtHelpProject version=\"1.0\">\n"
        "<namespace>com.nortavex.zandor.6.0</namespace>\n"
        "<virtualFolder>doc</virtualFolder>\n"
        "<filterSection>\n"
        "<toc><section title=\"Introduction\" ref=\"HTML/introduction.htm\"/></toc>\n"
        "<keywords>\n"
        "<keyword name=\"Connecting\" id=\"connection_dialog\" ref=\"HTML/connect.htm\"/>\n"
        "<keyword name=\"Devices\" id=\"device_manager\" ref=\"HTML/devices.htm\"/>\n"
        // A page with an index entry but no identifier.
        "<keyword name=\"Other\" ref=\"HTML/other.htm\"/>\n"
        "</keywords>\n"
        "<files><file>HTML/introduction.htm</file><file>HTML/connect.htm</file>"
        "<file>HTML/devices.htm</file><file>HTML/other.htm</file></files>\n"
        "</filterSection>\n"
        "</QtHelpProject>\n");
    writeFile(QStringLiteral("zandor.qhcp"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<QHelpCollectionProject version=\"1.0\"><docFiles>\n"
        "<generate><file><input>zandor.qhp</input><output>zandor.qch</output></file></generate>\n"
        "<register><file>zandor.qch</file></register>\n"
        "</docFiles></QHelpCollectionProject>\n");

    QProcess process;
    process.setWorkingDirectory(m_collectionDir.path());
    process.start(
        generator, { QStringLiteral("zandor.qhcp"), QStringLiteral("-o"), QStringLiteral("zandor.qhc") });
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    QVERIFY(QFile::exists(m_collectionDir.filePath(QStringLiteral("zandor.qhc"))));

    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openExternally");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "openExternally");
}

void tst_HelpDialog::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    QDir::setCurrent(m_savedCurrent);
}

void tst_HelpDialog::init()
{
    // The collection is found by its relative name.
    QVERIFY(QDir::setCurrent(m_collectionDir.path()));
    m_opened.clear();
}

void tst_HelpDialog::startPageWithoutShowing()
{
    HelpDialog dialog;
    QVERIFY(!dialog.isVisible());
    QCOMPARE(HelpDialog::startPage(), page(QStringLiteral("introduction.htm")));
    QCOMPARE(browser(dialog)->source(), HelpDialog::startPage());
    QVERIFY(browser(dialog)->toPlainText().contains(QStringLiteral("Start page marker.")));
}

void tst_HelpDialog::showIdentifier_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QUrl>("expected");
    QTest::addColumn<QString>("marker");

    QTest::newRow("looked up in lower case")
        << "Connection_Dialog" << page(QStringLiteral("connect.htm")) << "Connection page marker.";
    QTest::newRow("lower case") << "connection_dialog" << page(QStringLiteral("connect.htm"))
                                << "Connection page marker.";
    QTest::newRow("device manager") << "Device_Manager" << page(QStringLiteral("devices.htm"))
                                    << "Device page marker.";
    QTest::newRow("keyword is no identifier")
        << "Other" << page(QStringLiteral("introduction.htm")) << "Start page marker.";
    QTest::newRow("unknown: start page")
        << "No_Such_Topic" << page(QStringLiteral("introduction.htm")) << "Start page marker.";
    QTest::newRow("empty: start page")
        << "" << page(QStringLiteral("introduction.htm")) << "Start page marker.";
}

void tst_HelpDialog::showIdentifier()
{
    QFETCH(QString, id);
    QFETCH(QUrl, expected);
    QFETCH(QString, marker);

    HelpDialog dialog;
    // Leave the start page first, so that "back to the start page" is seen as a load.
    dialog.showIdentifier(QStringLiteral("device_manager"));
    dialog.hide();
    dialog.showIdentifier(id);
    QVERIFY(dialog.isVisible());
    QCOMPARE(browser(dialog)->source(), expected);
    QVERIFY(browser(dialog)->toPlainText().contains(marker));
}

void tst_HelpDialog::missingCollection()
{
    QVERIFY(QDir::setCurrent(m_emptyDir.path()));
    QTest::ignoreMessage(QtDebugMsg, "Could not load help file.");
    HelpDialog dialog;
    dialog.showIdentifier(QStringLiteral("Connection_Dialog"));
    QVERIFY(dialog.isVisible());
    QCOMPARE(browser(dialog)->source(), HelpDialog::startPage());
    QVERIFY(browser(dialog)->toPlainText().isEmpty());
    // Asking for a missing collection must not leave an empty one behind.
    const QStringList left
        = QDir(m_emptyDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
}

void tst_HelpDialog::links_data()
{
    QTest::addColumn<QUrl>("link");
    QTest::addColumn<QUrl>("shown");
    QTest::addColumn<bool>("openedExternally");

    QTest::newRow("help page") << page(QStringLiteral("connect.htm")) << page(QStringLiteral("connect.htm"))
                               << false;
    QTest::newRow("web page") << QUrl(QStringLiteral("http://example.invalid/forum"))
                              << page(QStringLiteral("introduction.htm")) << true;
    QTest::newRow("mail") << QUrl(QStringLiteral("mailto:support@example.invalid"))
                          << page(QStringLiteral("introduction.htm")) << true;
}

void tst_HelpDialog::links()
{
    QFETCH(QUrl, link);
    QFETCH(QUrl, shown);
    QFETCH(bool, openedExternally);

    HelpDialog dialog;
    dialog.show();
    emit browser(dialog)->anchorClicked(link);
    QCOMPARE(browser(dialog)->source(), shown);
    QCOMPARE(m_opened, openedExternally ? QList<QUrl> { link } : QList<QUrl>());
}

void tst_HelpDialog::readsOnlyTheCollection_data()
{
    QTest::addColumn<QUrl>("resource");
    QTest::addColumn<bool>("served");

    QTest::newRow("help page") << page(QStringLiteral("connect.htm")) << true;
    QTest::newRow("local file") << QUrl::fromLocalFile(
        m_collectionDir.filePath(QStringLiteral("HTML/connect.htm")))
                                << false;
    QTest::newRow("relative file") << QUrl(QStringLiteral("HTML/connect.htm")) << false;
    QTest::newRow("web") << QUrl(QStringLiteral("http://127.0.0.1:1/x.png")) << false;
}

void tst_HelpDialog::readsOnlyTheCollection()
{
    QFETCH(QUrl, resource);
    QFETCH(bool, served);

    HelpDialog dialog;
    const QVariant data = browser(dialog)->loadResource(QTextDocument::HtmlResource, resource);
    QCOMPARE(data.toByteArray().contains("Connection page marker."), served);
}

QTEST_MAIN(tst_HelpDialog)
#include "tst_helpdialog.moc"
