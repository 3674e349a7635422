#include "settingsdialog.h"

#include "clientsettings.h"
#include "shared/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
const QString translationPrefix = QStringLiteral("zandor6_");
const QString translationSuffix = QStringLiteral(".qm");
} // namespace

SettingsDialog::SettingsDialog(Nortavex::ClientSettings& clientSettings, Nortavex::Settings& settings,
    Nortavex::PluginCommunications* pluginChannel, PluginManager& pluginManager, QWidget* parent)
    : QDialog(parent)
    , m_clientSettings(clientSettings)
    , m_settings(settings)
    , m_pluginChannel(pluginChannel)
    , m_pluginManager(pluginManager)
{
    setObjectName(QStringLiteral("SettingsDialog"));
    setWindowTitle(tr("Settings"));
    resize(584, 352);

    auto* layout = new QVBoxLayout(this);
    auto* general = new QFormLayout();
    m_useTrayIcon = new QCheckBox(tr("Run in traybar when closing"), this);
    m_useTrayIcon->setObjectName(QStringLiteral("useTrayIcon"));
    general->addRow(m_useTrayIcon);
    m_languageBox = new QComboBox(this);
    m_languageBox->setObjectName(QStringLiteral("languageBox"));
    general->addRow(tr("Language"), m_languageBox);
    auto* restartHint
        = new QLabel(tr("After language is changed please restart Zandor to make this take effect."), this);
    restartHint->setWordWrap(true);
    general->addRow(restartHint);
    layout->addLayout(general);
    layout->addStretch();

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    auto* row = new QHBoxLayout();
    row->addStretch();
    m_okButton = new QPushButton(tr("OK"), this);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_applyButton = new QPushButton(tr("Apply"), this);
    m_applyButton->setObjectName(QStringLiteral("applyButton"));
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    row->addWidget(m_okButton);
    row->addWidget(m_applyButton);
    row->addWidget(m_cancelButton);
    layout->addLayout(row);

    QMetaObject::connectSlotsByName(this);

    fillLanguages();
    loadClientSettings();
    connect(m_useTrayIcon, &QCheckBox::toggled, this, &SettingsDialog::settingsChanged);
    connect(m_languageBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &SettingsDialog::settingsChanged);
    connect(&m_clientSettings, &Nortavex::ClientSettings::changed, this, &SettingsDialog::loadClientSettings);
    m_applyButton->setEnabled(false);
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::fillLanguages()
{
    m_loading = true;
    m_languageBox->clear();
    const QStringList files = QDir(m_settings.applicationPath())
                                  .entryList({ QStringLiteral("*") + translationSuffix }, QDir::Files,
                                      QDir::Name | QDir::IgnoreCase);
    for (const QString& file : files) {
        if (!file.startsWith(translationPrefix) || !file.endsWith(translationSuffix))
            continue;
        const QString code = file.mid(
            translationPrefix.size(), file.size() - translationPrefix.size() - translationSuffix.size());
        if (!code.isEmpty())
            m_languageBox->addItem(code);
    }
    // The language in use stays selectable even without its file, so that applying another
    // change never replaces it behind the user's back.
    const QString current = m_clientSettings.language();
    if (!current.isEmpty() && m_languageBox->findText(current, Qt::MatchExactly) < 0)
        m_languageBox->addItem(current);
    m_loading = false;
}

void SettingsDialog::selectLanguage(const QString& language)
{
    const int index = m_languageBox->findText(language, Qt::MatchExactly);
    if (index >= 0)
        m_languageBox->setCurrentIndex(index);
}

void SettingsDialog::loadClientSettings()
{
    m_loading = true;
    m_useTrayIcon->setChecked(m_clientSettings.useTray());
    if (m_languageBox->findText(m_clientSettings.language(), Qt::MatchExactly) < 0)
        fillLanguages();
    m_loading = true;
    selectLanguage(m_clientSettings.language());
    m_loading = false;
}

void SettingsDialog::settingsChanged()
{
    if (m_loading)
        return;
    m_applyButton->setEnabled(true);
}

void SettingsDialog::on_applyButton_clicked()
{
    // Read every widget before writing: each write reloads the widgets from the store.
    const bool useTray = m_useTrayIcon->isChecked();
    const QString language = m_languageBox->currentText();
    m_clientSettings.setUseTray(useTray);
    m_clientSettings.setLanguage(language);
    if (!m_clientSettings.save()) {
        // Apply stays available so that the user can try again.
        qDebug() << "SettingsDialog::on_applyButton_clicked / the client settings could not be saved";
        return;
    }
    m_applyButton->setEnabled(false);
}

void SettingsDialog::on_cancelButton_clicked()
{
    // Unapplied edits are dropped: the next showing starts from the stored values.
    loadClientSettings();
    m_applyButton->setEnabled(false);
    close();
}

void SettingsDialog::on_okButton_clicked()
{
    // A disabled Apply ignores the click: nothing changed. Apply still enabled afterwards means the
    // save failed: the dialog stays open with the edits rather than closing as if they were kept.
    m_applyButton->click();
    if (m_applyButton->isEnabled())
        return;
    close();
}
