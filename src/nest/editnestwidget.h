#pragma once

#include "shared/component.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace Ui
{
class EditNestWidget;
}

// Shows whether a Nest component's token still works, authorises it again with a new PIN, or
// removes its authorisation.
class EditNestWidget : public QWidget
{
    Q_OBJECT
public:
    EditNestWidget(Nortavex::Component* component, QWidget* parent = nullptr);
    ~EditNestWidget() override;

    void checkAuthorization();
    void checkToken(QString token, std::function<void(bool ok)> function);

signals:
    void updateConfig(Nortavex::DMObject::Type type, qulonglong id, QString config, QString sender);

public slots:
    void on_getAuthorization_clicked();
    void on_tryAuthorization_clicked();
    void on_deAuthorizeButton_clicked();
    void onComponentConfigChanged();

private:
    QPointer<Nortavex::Component> m_component; // the edited component, not owned
    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::unique_ptr<Ui::EditNestWidget> m_ui;
};
