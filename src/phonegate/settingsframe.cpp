#include "settingsframe.h"

#include "commonui/settingsnotifier.h"
#include "phonegate.h"
#include "ui_settingsframe.h"

SettingsFrame::SettingsFrame(Phonegate* client, QWidget* parent)
    : QFrame(parent)
    , m_client(client)
    , m_ui(new Ui::SettingsFrame)
{
    m_ui->setupUi(this);
    m_ui->label_3->setText(m_ui->label_3->text().arg(client->homePage().toHtmlEscaped()));
    m_ui->label_3->setOpenExternalLinks(true);
    // Filled before the notifier exists, so the dialog sees no change yet.
    m_ui->sidEdit->setText(client->sid());
    m_ui->authEdit->setText(client->auth());
    auto* notifier = new Nortavex::SettingsNotifier(this);
    connect(notifier, SIGNAL(apply()), this, SLOT(apply()));
    connect(this, SIGNAL(settingsChanged()), notifier, SLOT(emitSettingsChanged()));
    connect(this, SIGNAL(settingsApplied()), notifier, SLOT(emitSettingsApplied()));
}

SettingsFrame::~SettingsFrame() = default;

void SettingsFrame::apply()
{
    m_client->setSid(m_ui->sidEdit->text());
    m_client->setAuth(m_ui->authEdit->text());
    m_client->requestPhoneNumbers();
    emit settingsApplied();
}

void SettingsFrame::on_sidEdit_textChanged(QString text)
{
    Q_UNUSED(text)
    emit settingsChanged();
}

void SettingsFrame::on_authEdit_textChanged(QString text)
{
    Q_UNUSED(text)
    emit settingsChanged();
}
