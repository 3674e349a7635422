#pragma once

#include "shared/component.h"

#include <QWidget>
#include <memory>

class QNetworkAccessManager;

namespace Ui
{
class NewNestClientWidget;
}

// Creates a Nest component: the user opens the authorisation page, signs in and pastes the PIN;
// the token it is exchanged for becomes the new component's configuration.
class NewNestClientWidget : public QWidget
{
    Q_OBJECT
public:
    explicit NewNestClientWidget(QWidget* parent = nullptr);
    ~NewNestClientWidget() override;

signals:
    void createComponent(Nortavex::ComponentPtr component);

public slots:
    void on_getAuthorizationButton_clicked();
    void on_checkPinButton_clicked();
    void onAuthCheck(bool success, QString auth);

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::unique_ptr<Ui::NewNestClientWidget> m_ui;
};
