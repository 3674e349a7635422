#include "newnestclientwidget.h"

#include "nest.h"
#include "nestcomponent.h"
#include "nestresources.h"
#include "newnestclientnotifier.h"
#include "ui_newnestclientwidget.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QUrl>

NewNestClientWidget::NewNestClientWidget(QWidget* parent)
    : QWidget(parent)
    , m_manager(new QNetworkAccessManager)
    , m_ui(new Ui::NewNestClientWidget)
{
    initNestResources();
    m_ui->setupUi(this);
}

NewNestClientWidget::~NewNestClientWidget() = default;

void NewNestClientWidget::on_getAuthorizationButton_clicked()
{
    QDesktopServices::openUrl(QUrl(Nortavex::Nest::authorizationUrl()));
}

void NewNestClientWidget::on_checkPinButton_clicked()
{
    if (m_ui->pinCodeEdit->text().isEmpty())
        return;
    auto* notifier = new NewNestClientNotifier;
    connect(notifier, &NewNestClientNotifier::authCheck, this, &NewNestClientWidget::onAuthCheck);
    Nortavex::Nest::requestAccessToken(
        m_manager.get(), m_ui->pinCodeEdit->text(), [notifier](bool ok, QString token) {
            emit notifier->authCheck(ok, token);
            notifier->deleteLater();
        });
}

void NewNestClientWidget::onAuthCheck(bool success, QString auth)
{
    if (!success) {
        m_ui->label->setText(tr("The authorization failed, please try again\n%1").arg(auth));
        return;
    }
    Nortavex::ComponentPtr component(new Nortavex::Component);
    component->setName(QStringLiteral("New Nest Connection"));
    component->setPluginId(NestComponent::PluginId);
    component->setConfig(QStringLiteral("{\"accessToken\": \"%1\"}").arg(auth));
    emit createComponent(component);
    close();
}
