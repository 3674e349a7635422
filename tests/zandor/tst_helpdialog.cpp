#include "helpdialog.h"
#include "helpnetworkaccessmanager.h"
#include "helpnetworkreply.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeView>
#include <QtHelp/QHelpContentWidget>
#include <QtHelp/QHelpIndexWidget>
#include <QtTest>

#include <memory>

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
    void backAndForward();
    void contentTypes_data();
    void contentTypes();
    void replyReadInPieces();
    void otherSchemesGoToTheNetwork();
    void keywordFilter();
    void enterInTheSearchFieldFilters();
    void contentsTree();
    void builtCollection_data();
    void builtCollection();
    void collectionLookup_data();
    void collectionLookup();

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
        "<toc><section title=\"Introduction\" ref=\"HTML/introduction.htm\">"
        "<section title=\"Connecting\" ref=\"HTML/connect.htm\"/></section></toc>\n"
        "<keywords>\n"
        "<keyword name=\"Connecting\" id=\"connection_dialog\" ref=\"HTML/connect.htm\"/>\n"
        "<keyword name=\"Devices\" id=\"device_manager\" ref=\"HTML/devices.htm\"/>\n"
        // A page with an index entry but no identifier.
        "<keyword name=\"Other\" ref=\"HTML/other.htm\"/>\n"
        // One identifier for pages of two documentation files: "Alpha" sorts before "Other".
        "<keyword name=\"Other\" id=\"shared_topic\" ref=\"HTML/other.htm\"/>\n"
        "</keywords>\n"
        "<files><file>HTML/introduction.htm</file><file>HTML/connect.htm</file>"
        "<file>HTML/devices.htm</file><file>HTML/other.htm</file></files>\n"
        "</filterSection>\n"
        "</QtHelpProject>\n");
    writeFile(QStringLiteral("extra/HTML/alpha.htm"), html("Alpha", "Alpha page marker."));
    writeFile(QStringLiteral("extra/extra.qhp"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<QtHelpProject version=\"1.0\">\n"
        "<namespace>com.nortavex.zandor.extra</namespace>\n"
        "<virtualFolder>doc</virtualFolder>\n"
        "<filterSection>\n"
        "<keywords><keyword name=\"Alpha\" id=\"shared_topic\" ref=\"HTML/alpha.htm\"/></keywords>\n"
        "<files><file>HTML/alpha.htm</file></files>\n"
        "</filterSection>\n"
        "</QtHelpProject>\n");
    writeFile(QStringLiteral("zandor.qhcp"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<QHelpCollectionProject version=\"1.0\"><docFiles>\n"
        "<generate><file><input>zandor.qhp</input><output>zandor.qch</output></file>\n"
        "<file><input>extra/extra.qhp</input><output>extra.qch</output></file></generate>\n"
        "<register><file>zandor.qch</file><file>extra.qch</file></register>\n"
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
    QTest::newRow("several pages: the first title")
        << "Shared_Topic" << QUrl(QStringLiteral("qthelp://com.nortavex.zandor.extra/doc/HTML/alpha.htm"))
        << "Alpha page marker.";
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

void tst_HelpDialog::backAndForward()
{
    HelpDialog dialog;
    dialog.show();
    auto* back = dialog.findChild<QPushButton*>(QStringLiteral("pushButton_2"));
    auto* forward = dialog.findChild<QPushButton*>(QStringLiteral("pushButton_3"));
    // The history holds the blank page before the start page, but that is no way back.
    QCOMPARE(browser(dialog)->backwardHistoryCount(), 1);
    QVERIFY(!back->isEnabled());
    QVERIFY(!forward->isEnabled());

    emit browser(dialog)->anchorClicked(page(QStringLiteral("connect.htm")));
    QTRY_VERIFY(back->isEnabled());
    QVERIFY(!forward->isEnabled());

    QTest::mouseClick(back, Qt::LeftButton);
    QCOMPARE(browser(dialog)->source(), HelpDialog::startPage());
    QTRY_VERIFY(forward->isEnabled());
    QTRY_VERIFY(!back->isEnabled());
    QTest::mouseClick(forward, Qt::LeftButton);
    QCOMPARE(browser(dialog)->source(), page(QStringLiteral("connect.htm")));
}

void tst_HelpDialog::contentTypes_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("marker");

    QTest::newRow("page") << page(QStringLiteral("connect.htm")) << "text/html"
                          << QByteArray("Connection page marker.");
    QTest::newRow("style sheet") << page(QStringLiteral("style.css")) << "text/css" << QByteArray();
    QTest::newRow("upper-case ending") << page(QStringLiteral("STYLE.CSS")) << "text/html" << QByteArray();
    QTest::newRow("script") << page(QStringLiteral("a.js")) << "text/javascript" << QByteArray();
    QTest::newRow("svg") << page(QStringLiteral("a.svg")) << "image/svg+xml" << QByteArray();
    QTest::newRow("compressed svg") << page(QStringLiteral("a.svgz")) << "image/svg+xml" << QByteArray();
    QTest::newRow("blank") << QUrl(QStringLiteral("about:blank")) << "text/html" << QByteArray();
}

void tst_HelpDialog::contentTypes()
{
    QFETCH(QUrl, url);
    QFETCH(QString, type);
    QFETCH(QByteArray, marker);

    HelpDialog dialog;
    std::unique_ptr<QNetworkReply> reply(dialog.networkAccessManager()->get(QNetworkRequest(url)));
    QVERIFY(qobject_cast<HelpNetworkReply*>(reply.get()));
    QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), type);
    const QByteArray content = reply->readAll();
    QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), qint64(content.size()));
    // Files the collection lacks are empty answers.
    QCOMPARE(content.isEmpty(), marker.isEmpty());
    QVERIFY(content.contains(marker));
}

void tst_HelpDialog::replyReadInPieces()
{
    HelpDialog dialog;
    const QUrl url = page(QStringLiteral("devices.htm"));
    const QByteArray whole = dialog.helpEngine().fileData(url);
    QVERIFY(whole.size() > 20);
    std::unique_ptr<QNetworkReply> reply(dialog.networkAccessManager()->get(QNetworkRequest(url)));
    QSignalSpy metaData(reply.get(), &QNetworkReply::metaDataChanged);
    QSignalSpy readyRead(reply.get(), &QNetworkReply::readyRead);
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QVERIFY(readyRead.wait());
    QCOMPARE(metaData.count(), 1);

    QByteArray read;
    while (reply->bytesAvailable() > 0) {
        QCOMPARE(reply->bytesAvailable(), qint64(whole.size() - read.size()));
        read += reply->read(7);
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), read.size() == whole.size() ? 1 : 0);
    }
    QCOMPARE(read, whole);
    QCOMPARE(reply->read(7), QByteArray());
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
}

void tst_HelpDialog::otherSchemesGoToTheNetwork()
{
    HelpDialog dialog;
    std::unique_ptr<QNetworkReply> reply(dialog.networkAccessManager()->get(
        QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:1/x.htm")))));
    QVERIFY(!qobject_cast<HelpNetworkReply*>(reply.get()));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QVERIFY(finished.wait());
    QVERIFY(reply->error() != QNetworkReply::NoError);
}

void tst_HelpDialog::keywordFilter()
{
    HelpDialog dialog;
    dialog.show();
    QHelpIndexModel* index = dialog.helpEngine().indexModel();
    QTRY_VERIFY(index->rowCount() >= 4);
    dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit"))->setText(QStringLiteral("Dev"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("pushButton")), Qt::LeftButton);
    QCOMPARE(index->stringList(), QStringList { QStringLiteral("Devices") });

    // A keyword opens its page.
    emit dialog.helpEngine().indexWidget()->activated(index->index(0));
    QCOMPARE(browser(dialog)->source(), page(QStringLiteral("devices.htm")));
}

void tst_HelpDialog::enterInTheSearchFieldFilters()
{
    HelpDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A page behind the current one, so that going back would show.
    emit browser(dialog)->anchorClicked(page(QStringLiteral("connect.htm")));
    auto* back = dialog.findChild<QPushButton*>(QStringLiteral("pushButton_2"));
    QTRY_VERIFY(back->isEnabled());
    QHelpIndexModel* index = dialog.helpEngine().indexModel();
    QTRY_VERIFY(index->rowCount() >= 4);
    dialog.findChild<QTabWidget*>(QStringLiteral("tabWidget"))->setCurrentIndex(1);
    auto* search = dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit"));
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("Dev"));
    QTest::keyClick(search, Qt::Key_Return);
    QCOMPARE(index->stringList(), QStringList { QStringLiteral("Devices") });
    QCOMPARE(browser(dialog)->source(), page(QStringLiteral("connect.htm")));
    search->setText(QStringLiteral("Conn"));
    QTest::keyClick(search, Qt::Key_Enter);
    QCOMPARE(index->stringList(), QStringList { QStringLiteral("Connecting") });
    QCOMPARE(browser(dialog)->source(), page(QStringLiteral("connect.htm")));
}

void tst_HelpDialog::contentsTree()
{
    HelpDialog dialog;
    dialog.show();
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    // The contents pane is never collapsed away.
    QVERIFY(dialog.findChild<QWidget*>(QStringLiteral("widget"))->width() >= 200);
    QAbstractItemModel* model = tree->model();
    QTRY_COMPARE(model->rowCount(), 1);
    const QModelIndex top = model->index(0, 0);
    QCOMPARE(top.data().toString(), QStringLiteral("Introduction"));
    QCOMPARE(model->rowCount(top), 1);
    const QModelIndex child = model->index(0, 0, top);
    QCOMPARE(child.data().toString(), QStringLiteral("Connecting"));
    QCOMPARE(child.parent(), top);
    QCOMPARE(model->columnCount(top), 1);
    auto iconOf = [](const QModelIndex& index) {
        return qvariant_cast<QIcon>(index.data(Qt::DecorationRole)).pixmap(16, 16).toImage();
    };
    QCOMPARE(iconOf(top), QIcon(QStringLiteral(":/treeIcons/icons/book_blue.png")).pixmap(16, 16).toImage());
    QCOMPARE(iconOf(child), QIcon(QStringLiteral(":/treeIcons/icons/document.png")).pixmap(16, 16).toImage());

    tree->expandAll();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualRect(child).center());
    QCOMPARE(browser(dialog)->source(), page(QStringLiteral("connect.htm")));
}

void tst_HelpDialog::builtCollection_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("file");

    QTest::newRow("connection dialog") << "Connection_Dialog"
                                       << "connection.htm";
    QTest::newRow("device manager") << "Device_Manager"
                                    << "devicemanager.htm";
    QTest::newRow("unknown") << "Nothing_Here"
                             << "introduction.htm";
}

void tst_HelpDialog::builtCollection()
{
    QFETCH(QString, id);
    QFETCH(QString, file);

    // The collection the build puts beside the front end.
    const QString program = qEnvironmentVariable("ZANDOR6_PROGRAM");
    QVERIFY(!program.isEmpty());
    QVERIFY(QDir::setCurrent(QFileInfo(program).absolutePath()));
    HelpDialog dialog;
    QVERIFY(dialog.isReady());
    dialog.showIdentifier(id);
    QCOMPARE(browser(dialog)->source(), page(file));
    QVERIFY(!browser(dialog)->toPlainText().isEmpty());
}

void tst_HelpDialog::collectionLookup_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("marker");
    // This program runs as a copy beside this test's collection; the collection the build makes
    // stands in the working directory when that is looked at.
    QTest::newRow("nothing in the working directory: beside the program") << "empty"
                                                                          << "devices.htm"
                                                                          << "Device page marker.";
    QTest::newRow("the working directory first") << "built"
                                                 << "devicemanager.htm"
                                                 << "";
}

void tst_HelpDialog::collectionLookup()
{
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QFETCH(QString, marker);
    const QString childFolder = qEnvironmentVariable("ZANDOR_HELP_TEST_FOLDER");
    if (!childFolder.isEmpty()) {
        // The copy: started in that folder, it finds its collection as the user's program would.
        QVERIFY(QDir::setCurrent(childFolder));
        HelpDialog dialog;
        QVERIFY(dialog.isReady());
        dialog.showIdentifier(QStringLiteral("Device_Manager"));
        QCOMPARE(browser(dialog)->source(), page(file));
        QVERIFY(!browser(dialog)->toPlainText().isEmpty());
        QVERIFY(browser(dialog)->toPlainText().contains(marker));
        return;
    }

    QTemporaryDir programDir;
    QVERIFY(programDir.isValid());
    const QString copy = programDir.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    for (const QString& name :
        { QStringLiteral("zandor.qhc"), QStringLiteral("zandor.qch"), QStringLiteral("extra.qch") })
        QVERIFY(QFile::copy(m_collectionDir.filePath(name), programDir.filePath(name)));
    const QString program = qEnvironmentVariable("ZANDOR6_PROGRAM");
    QVERIFY(!program.isEmpty());
    const QString start
        = folder == QLatin1String("empty") ? m_emptyDir.path() : QFileInfo(program).absolutePath();

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZANDOR_HELP_TEST_FOLDER"), start);
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(start);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(copy, { QStringLiteral("collectionLookup:") + QString::fromUtf8(QTest::currentDataTag()) });
    const bool ended = child.waitForFinished(120000);
    const QByteArray output = child.readAll();
    QVERIFY2(ended, output.constData());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("Totals: 3 passed, 0 failed"), output.constData());
}

QTEST_MAIN(tst_HelpDialog)
#include "tst_helpdialog.moc"
