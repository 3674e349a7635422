#include "aboutdialog.h"

#include "shared/settings.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

AboutDialog::AboutDialog(Nortavex::Settings& settings, QWidget* parent)
    : QDialog(parent)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("AboutDialog"));
    setWindowTitle(tr("About"));
    resize(548, 438);

    setMinimumSize(492, 369);
    setMaximumSize(900, 900);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Relative to the working directory, which the launcher sets to the programs' folder.
    const QString iconFile = QStringLiteral("../artwork/Zandor 6.ico");
    if (QFileInfo::exists(iconFile))
        setWindowIcon(QIcon(iconFile));

    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("widget_3"));
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    topLayout->setContentsMargins(0, 0, 0, 0);
    auto* picture = new QLabel(top);
    picture->setObjectName(QStringLiteral("label"));
    picture->setPixmap(QPixmap(QStringLiteral(":/about/icons/Zandor3D-128.png")));
    topLayout->addWidget(picture);
    auto* texts = new QWidget(top);
    texts->setObjectName(QStringLiteral("widget_2"));
    auto* textLayout = new QVBoxLayout(texts);
    textLayout->setObjectName(QStringLiteral("verticalLayout_2"));

    auto* title = new QLabel(QStringLiteral("Nortavex Zandor 6"), texts);
    title->setObjectName(QStringLiteral("label_2"));
    title->setTextFormat(Qt::PlainText);
    QFont font(QStringLiteral("Verdana"), 14);
    font.setBold(true);
    title->setFont(font);
    textLayout->addWidget(title);
    auto* rights = new QLabel(tr("Copyright \u00a9 Nortavex. All rights reserved."), texts);
    rights->setObjectName(QStringLiteral("label_3"));
    textLayout->addWidget(rights);
    m_versionLabel = new QLabel(texts);
    m_versionLabel->setObjectName(QStringLiteral("versionLabel"));
    m_versionLabel->setTextFormat(Qt::PlainText);
    m_versionLabel->setText(versionText());
    textLayout->addWidget(m_versionLabel);
    auto* support = new QLabel(texts);
    support->setObjectName(QStringLiteral("label_6"));
    support->setTextFormat(Qt::RichText);
    support->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(supportAddress(), tr("Support Forums")));
    support->setTextInteractionFlags(Qt::TextBrowserInteraction);
    support->setOpenExternalLinks(true);
    textLayout->addWidget(support);
    topLayout->addWidget(texts);
    topLayout->addStretch();
    layout->addWidget(top);

    auto* browser = new QTextBrowser(this);
    browser->setObjectName(QStringLiteral("textBrowser"));
    browser->setOpenExternalLinks(true);
    browser->setSource(QUrl(QStringLiteral("qrc:/about/aboutText.html")));
    layout->addWidget(browser, 1);

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("pushButton"));
    row->addWidget(ok);
    layout->addLayout(row);

    QMetaObject::connectSlotsByName(this);
}

AboutDialog::~AboutDialog() = default;

QString AboutDialog::supportAddress()
{
    return QStringLiteral("https://www.nortavex.com/forums/");
}

QString AboutDialog::versionText()
{
    return QStringLiteral("Zandor ") + QStringLiteral("6.0.0.94");
}

void AboutDialog::on_pushButton_clicked()
{
    close();
}
