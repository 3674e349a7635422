#include "editnestwidget.h"

#include "nest.h"
#include "nestrequest.h"
#include "nestresources.h"
#include "ui_editnestwidget.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrlQuery>

namespace
{
enum Page { Checking = 0, NotAuthorized = 1, Authorized = 2 };
}

EditNestWidget::EditNestWidget(Nortavex::Component* component, QWidget* parent)
    : QWidget(parent)
    , m_component(component)
    , m_manager(new QNetworkAccessManager)
    , m_ui(new Ui::EditNestWidget)
{
    initNestResources();
    m_ui->setupUi(this);
    connect(m_component, &Nortavex::DMObject::configChanged, this, &EditNestWidget::onComponentConfigChanged);
    m_ui->stackedWidget->setCurrentIndex(Checking);
    checkAuthorization();
}

EditNestWidget::~EditNestWidget()
{
    // Requests still running are children of this widget; their replies go with the manager.
    qDeleteAll(findChildren<Nortavex::NestRequest*>(QString(), Qt::FindDirectChildrenOnly));
}

void EditNestWidget::checkAuthorization()
{
    QJsonParseError error;
    const QString config = m_component ? m_component->config() : QString();
    const QJsonDocument document = QJsonDocument::fromJson(config.toUtf8(), &error);
    m_ui->stackedWidget->setCurrentIndex(Checking);
    const QJsonObject settings = document.object();
    if (error.error == QJsonParseError::NoError && settings.contains(QStringLiteral("accessToken"))) {
        QPointer<EditNestWidget> self(this);
        checkToken(settings.value(QStringLiteral("accessToken")).toString(), [self](bool ok) {
            if (self)
                self->m_ui->stackedWidget->setCurrentIndex(ok ? Authorized : NotAuthorized);
        });
        return;
    }
    m_ui->stackedWidget->setCurrentIndex(NotAuthorized);
}

void EditNestWidget::checkToken(QString token, std::function<void(bool ok)> function)
{
    QUrl url(Nortavex::Nest::endpoints().apiHost + QStringLiteral("/devices.json"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("auth"), token);
    url.setQuery(query);
    auto* request = new Nortavex::NestRequest(
        m_manager.get(), url, Nortavex::NestRequest::Get, QByteArray(), true, this);
    request->go([function](Nortavex::NestRequest::Status status, const QByteArray&) {
        function(status == Nortavex::NestRequest::Success);
    });
}

void EditNestWidget::on_getAuthorization_clicked()
{
    QDesktopServices::openUrl(QUrl(Nortavex::Nest::authorizationUrl()));
}

void EditNestWidget::on_tryAuthorization_clicked()
{
    if (m_ui->lineEdit->text().isEmpty())
        return;
    QPointer<EditNestWidget> self(this);
    Nortavex::Nest::requestAccessToken(
        m_manager.get(), m_ui->lineEdit->text(), [self](bool ok, QString token) {
            if (!self || !self->m_component)
                return;
            if (!ok) {
                self->m_ui->label_3->setText(tr("The authorization failed, please try again\n%1").arg(token));
                return;
            }
            const QString config = QStringLiteral("{\"accessToken\": \"%1\"}").arg(token);
            emit self->updateConfig(Nortavex::DMObject::COMPONENT, self->m_component->id(), config,
                QStringLiteral("Edit Component"));
            self->m_component->setConfig(config);
            self->checkAuthorization();
        });
}

void EditNestWidget::on_deAuthorizeButton_clicked()
{
    if (!m_component)
        return;
    const QString config = QStringLiteral("{}");
    emit updateConfig(
        Nortavex::DMObject::COMPONENT, m_component->id(), config, QStringLiteral("Edit Component"));
    m_component->setConfig(config);
    checkAuthorization();
}

void EditNestWidget::onComponentConfigChanged()
{
    checkAuthorization();
}
