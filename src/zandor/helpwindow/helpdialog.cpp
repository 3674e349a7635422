#include "helpdialog.h"

#include "helpnetworkaccessmanager.h"
#include "iconcontentmodel.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPushButton>
#include <QSpacerItem>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtHelp/QHelpContentWidget>
#include <QtHelp/QHelpIndexWidget>
#include <QtHelp/QHelpLink>

#include "zandorlogging.h"
#include <algorithm>

namespace
{
const QString helpScheme = QStringLiteral("qthelp");
const QUrl blankPage(QStringLiteral("about:blank"));

// The page view: it reads every page, image and style sheet through the help network access
// manager, and only "qthelp" and "about" addresses: no local files, no network.
class HelpBrowser : public QTextBrowser
{
public:
    explicit HelpBrowser(QWidget* parent)
        : QTextBrowser(parent)
    {
    }

    void setManager(HelpNetworkAccessManager* manager, const bool* ready)
    {
        m_manager = manager;
        m_ready = ready;
    }

    QVariant loadResource(int type, const QUrl& name) override
    {
        Q_UNUSED(type)
        const QString scheme = name.scheme();
        if (!m_manager || (scheme != helpScheme && scheme != QLatin1String("about")))
            return QVariant();
        // A collection that was never set up is not asked: asking would create it on disk.
        if (scheme == helpScheme && !*m_ready)
            return QVariant();
        QNetworkReply* reply = m_manager->get(QNetworkRequest(name));
        const QByteArray data = reply->readAll();
        delete reply;
        // The history's first entry is a blank page, not a missing one.
        if (data.isEmpty() && name == blankPage)
            return QStringLiteral("<html></html>");
        return data;
    }

private:
    HelpNetworkAccessManager* m_manager = nullptr;
    const bool* m_ready = nullptr;
};

QPushButton* toolButton(QWidget* parent, const QString& name, const QString& icon)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setIcon(QIcon(icon));
    return button;
}
} // namespace

HelpDialog::HelpDialog(QWidget* parent)
    : QDialog(parent)
    , m_engine(collectionPath())
{
    setObjectName(QStringLiteral("HelpDialog"));
    resize(773, 489);
    setSizeGripEnabled(true);
    setWindowTitle(tr("Zandor Help"));

    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->setMinimumWidth(100);
    splitter->setFrameShape(QFrame::NoFrame);
    layout->addWidget(splitter);

    auto* left = new QWidget(splitter);
    left->setObjectName(QStringLiteral("widget"));
    left->setMinimumWidth(200);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    leftLayout->setContentsMargins(6, 0, 0, 6);
    auto* tools = new QWidget(left);
    tools->setObjectName(QStringLiteral("widget_4"));
    auto* grid = new QGridLayout(tools);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(0, 0, 0, 0);
    m_back = toolButton(
        tools, QStringLiteral("pushButton_2"), QStringLiteral(":/toolBar/icons/arrow_left_blue.png"));
    m_forward = toolButton(
        tools, QStringLiteral("pushButton_3"), QStringLiteral(":/toolBar/icons/arrow_right_blue.png"));
    grid->addWidget(m_back, 0, 0);
    grid->addWidget(m_forward, 0, 1);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
    leftLayout->addWidget(tools);

    m_tabWidget = new QTabWidget(left);
    m_tabWidget->setObjectName(QStringLiteral("tabWidget"));
    auto* contentsTab = new QWidget();
    contentsTab->setObjectName(QStringLiteral("tab"));
    auto* contentsTabLayout = new QVBoxLayout(contentsTab);
    contentsTabLayout->setObjectName(QStringLiteral("verticalLayout_3"));
    auto* contentContainer = new QWidget(contentsTab);
    contentContainer->setObjectName(QStringLiteral("contentWidgetContainer"));
    auto* contentLayout = new QVBoxLayout(contentContainer);
    contentLayout->setObjectName(QStringLiteral("verticalLayout_6"));
    contentLayout->setContentsMargins(0, 0, 0, 0);
    m_treeView = new QTreeView(contentContainer);
    m_treeView->setObjectName(QStringLiteral("treeView"));
    m_treeView->setIconSize(QSize(16, 16));
    contentLayout->addWidget(m_treeView);
    contentsTabLayout->addWidget(contentContainer);
    m_tabWidget->addTab(contentsTab, tr("Content"));

    auto* keywordsTab = new QWidget();
    keywordsTab->setObjectName(QStringLiteral("tab_2"));
    auto* keywordsLayout = new QVBoxLayout(keywordsTab);
    keywordsLayout->setObjectName(QStringLiteral("verticalLayout_4"));
    auto* searchRow = new QWidget(keywordsTab);
    searchRow->setObjectName(QStringLiteral("widget_3"));
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    searchLayout->setContentsMargins(0, 0, 0, 0);
    m_lineEdit = new QLineEdit(searchRow);
    m_lineEdit->setObjectName(QStringLiteral("lineEdit"));
    searchLayout->addWidget(m_lineEdit);
    searchLayout->addWidget(
        toolButton(searchRow, QStringLiteral("pushButton"), QStringLiteral(":/toolBar/icons/find.png")));
    keywordsLayout->addWidget(searchRow);
    auto* indexContainer = new QWidget(keywordsTab);
    indexContainer->setObjectName(QStringLiteral("indexWidgetContainer"));
    keywordsLayout->addWidget(indexContainer);
    m_tabWidget->addTab(keywordsTab, tr("Keywords"));
    leftLayout->addWidget(m_tabWidget);

    auto* frame = new QFrame(splitter);
    frame->setObjectName(QStringLiteral("frame_2"));
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    QSizePolicy framePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    framePolicy.setHorizontalStretch(80);
    frame->setSizePolicy(framePolicy);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setObjectName(QStringLiteral("verticalLayout_5"));
    frameLayout->setSpacing(0);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    auto* browser = new HelpBrowser(frame);
    m_webView = browser;
    m_webView->setObjectName(QStringLiteral("webView"));
    frameLayout->addWidget(m_webView);
    m_tabWidget->setCurrentIndex(0);
    // The contents pane keeps its minimum width: a collapsed pane would hide contents and index.
    splitter->setCollapsible(0, false);
    splitter->setSizes({ 220, 553 });

    m_manager = new HelpNetworkAccessManager(this, &m_engine);
    browser->setManager(m_manager, &m_ready);
    m_webView->setSource(blankPage);

    auto* indexLayout = new QHBoxLayout(indexContainer);
    indexLayout->setContentsMargins(0, 0, 0, 0);
    m_treeView->setModel(new IconContentModel(m_engine.contentModel(), this));
    m_treeView->header()->hide();
    indexLayout->addWidget(m_engine.indexWidget());

    connect(m_back, &QPushButton::clicked, this, &HelpDialog::on_pushButton_2_clicked);
    connect(m_forward, &QPushButton::clicked, this, &HelpDialog::on_pushButton_3_clicked);
    connect(findChild<QPushButton*>(QStringLiteral("pushButton")), &QPushButton::clicked, this,
        &HelpDialog::on_pushButton_clicked);
    // Enter in the search field filters, as the button beside it does; no button of the window
    // takes Enter as its default, so it never goes back in the history instead.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);
    connect(m_lineEdit, &QLineEdit::returnPressed, this, &HelpDialog::on_pushButton_clicked);
    connect(m_treeView, &QTreeView::clicked, this, &HelpDialog::onContentClicked);
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    connect(m_engine.indexWidget(), &QHelpIndexWidget::linkActivated, this, &HelpDialog::onKeywordActivated);
    QT_WARNING_POP
    connect(m_webView, &QTextBrowser::sourceChanged, this, [this] { onWebViewLoadFinished(true); });
    connect(m_webView, &QTextBrowser::anchorClicked, this, &HelpDialog::on_webView_linkClicked);

    // Setting up a missing collection would create an empty one in the current directory.
    m_ready = QFileInfo::exists(m_engine.collectionFile()) && m_engine.setupData();
    if (m_ready) {
        // Every clicked link is decided here: help pages stay, the rest goes to the desktop.
        m_webView->setOpenLinks(false);
        load(startPage());
        updateBackAndForward();
    } else {
        qCDebug(lcFrontEnd) << "Could not load help file.";
    }
}

HelpDialog::~HelpDialog() = default;

QString HelpDialog::collectionPath()
{
    if (QFileInfo::exists(collectionFile()))
        return collectionFile();
    return QDir(QCoreApplication::applicationDirPath()).filePath(collectionFile());
}

QUrl HelpDialog::startPage()
{
    return QUrl(QStringLiteral("qthelp://") + helpNamespace() + QStringLiteral("/doc/HTML/introduction.htm"));
}

void HelpDialog::showIdentifier(QString id)
{
    show();
    QList<QHelpLink> links;
    if (m_ready)
        links = m_engine.documentsForIdentifier(id.toLower());
    if (links.isEmpty()) {
        load(startPage());
        return;
    }
    // Several pages for one identifier: the one whose title sorts first.
    const auto first = std::min_element(links.cbegin(), links.cend(),
        [](const QHelpLink& a, const QHelpLink& b) { return a.title < b.title; });
    load(first->url);
}

void HelpDialog::updateBackAndForward()
{
    // The blank page the history starts with is no page to go back to.
    const bool onlyBlankBehind
        = m_webView->backwardHistoryCount() == 1 && m_webView->historyUrl(-1) == blankPage;
    m_back->setEnabled(m_webView->isBackwardAvailable() && !onlyBlankBehind);
    m_forward->setEnabled(m_webView->isForwardAvailable());
}

void HelpDialog::onContentClicked(QModelIndex i)
{
    QHelpContentItem* item = m_engine.contentModel()->contentItemAt(i);
    if (item)
        load(item->url());
}

void HelpDialog::onLinkActivated(QUrl link)
{
    load(link);
}

void HelpDialog::onKeywordActivated(QUrl link, QString keyword)
{
    Q_UNUSED(keyword)
    load(link);
}

void HelpDialog::on_pushButton_clicked()
{
    m_engine.indexModel()->filter(m_lineEdit->text(), QString());
}

void HelpDialog::on_webView_linkClicked(QUrl link)
{
    if (link.scheme() == helpScheme)
        load(link);
    else
        QDesktopServices::openUrl(link);
}

void HelpDialog::onWebViewLoadFinished(bool ok)
{
    Q_UNUSED(ok)
    QTimer::singleShot(100, this, &HelpDialog::updateBackAndForward);
}

void HelpDialog::on_pushButton_2_clicked()
{
    m_webView->backward();
}

void HelpDialog::on_pushButton_3_clicked()
{
    m_webView->forward();
}

void HelpDialog::load(const QUrl& page)
{
    m_webView->setSource(page);
}
