#pragma once

#include "shared/component.h"

#include <QScopedPointer>
#include <QStringList>
#include <QWidget>

namespace Ui
{
class NewInsteonComponentWidget;
}

// The form in which a user adds a modem: on a serial port (typed names are accepted, for ports
// the system does not list) or an Insteon hub at a host and port.
class NewInsteonComponentWidget : public QWidget
{
    Q_OBJECT
public:
    NewInsteonComponentWidget(QStringList portNames, QWidget* parent = nullptr);
    ~NewInsteonComponentWidget() override;

signals:
    void createComponent(Nortavex::ComponentPtr component);

private slots:
    void on_okButton_clicked();
    void on_cancelButton_clicked();
    void on_networkRadio_toggled(bool checked);

private:
    QScopedPointer<Ui::NewInsteonComponentWidget> m_ui;
};
