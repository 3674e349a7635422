#pragma once

#include "shared/component.h"

#include <QScopedPointer>
#include <QWidget>

class ControllerFactory;

namespace Ui
{
class NewControllerWidget;
}

// The form in which a user adds a Z-Wave controller: on a serial port the back end lists (or a
// typed one) or on a ThinkStick.
class NewControllerWidget : public QWidget
{
    Q_OBJECT
public:
    NewControllerWidget(quint64 deviceId, ControllerFactory* factory, QWidget* parent = nullptr);
    ~NewControllerWidget() override;

signals:
    void createComponent(Nortavex::ComponentPtr component);

public slots:
    void listAvailablePorts();
    void on_addButton_clicked();
    void on_cancelButton_clicked();

private:
    quint64 m_deviceId;
    ControllerFactory* m_factory;
    QScopedPointer<Ui::NewControllerWidget> m_ui;
};
