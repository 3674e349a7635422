#include "helpdialog.h"

#include <QDebug>
#include <QDesktopServices>
#include <QFileInfo>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QtHelp/QHelpEngineCore>
#include <QtHelp/QHelpLink>

#include <algorithm>

namespace
{
const QString helpScheme = QStringLiteral("qthelp");

// A browser that reads help pages, their images and style sheets from the collection only.
class HelpBrowser : public QTextBrowser
{
public:
    explicit HelpBrowser(QWidget* parent)
        : QTextBrowser(parent)
    {
    }

    // Only a collection that was set up is asked: asking any other creates it on disk.
    void setEngine(QHelpEngineCore* engine) { m_engine = engine; }

    QVariant loadResource(int type, const QUrl& name) override
    {
        Q_UNUSED(type)
        // Nothing outside the collection is read: no local files, no network.
        if (!m_engine || name.scheme() != helpScheme)
            return QVariant();
        return m_engine->fileData(name);
    }

private:
    QHelpEngineCore* m_engine = nullptr;
};
} // namespace

HelpDialog::HelpDialog(QWidget* parent)
    : QDialog(parent)
    , m_engine(std::make_unique<QHelpEngineCore>(collectionFile()))
{
    setObjectName(QStringLiteral("HelpDialog"));
    setWindowTitle(tr("Zandor Help"));
    setSizeGripEnabled(true);
    resize(773, 489);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* browser = new HelpBrowser(this);
    m_browser = browser;
    m_browser->setObjectName(QStringLiteral("webView"));
    m_browser->setOpenLinks(false);
    layout->addWidget(m_browser);
    connect(m_browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        if (link.scheme() == helpScheme)
            load(link);
        else
            QDesktopServices::openUrl(link);
    });

    // Setting up a missing collection would create an empty one in the current directory.
    m_ready = QFileInfo::exists(collectionFile()) && m_engine->setupData();
    if (m_ready) {
        browser->setEngine(m_engine.get());
        load(startPage());
    } else
        qDebug() << "Could not load help file.";
}

HelpDialog::~HelpDialog() = default;

QUrl HelpDialog::startPage()
{
    return QUrl(QStringLiteral("qthelp://") + helpNamespace() + QStringLiteral("/doc/HTML/introduction.htm"));
}

void HelpDialog::showIdentifier(QString id)
{
    show();
    QList<QHelpLink> links;
    if (m_ready)
        links = m_engine->documentsForIdentifier(id.toLower());
    if (links.isEmpty()) {
        load(startPage());
        return;
    }
    // Several pages for one identifier: the one whose title sorts first.
    const auto first = std::min_element(links.cbegin(), links.cend(),
        [](const QHelpLink& a, const QHelpLink& b) { return a.title < b.title; });
    load(first->url);
}

void HelpDialog::load(const QUrl& page)
{
    m_browser->setSource(page);
}
