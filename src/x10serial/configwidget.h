#pragma once

#include "cm11proxy.h"

#include <QStringList>
#include <QWidget>

#include <memory>

class QListWidgetItem;
namespace Ui
{
class ConfigWidget;
}

// The configuration page of the X10 serial plug-in: lists the back end's interfaces and asks
// for additions and removals; the back end's next list shows the result.
class ConfigWidget : public QWidget
{
    Q_OBJECT
public:
    ConfigWidget(QStringList ports, QWidget* parent = nullptr);
    ~ConfigWidget() override;

signals:
    void addDevice(QString name);
    void removeDevice(QString name);

public slots:
    void cm11ProxyChanged(QList<CM11ProxyPtr> proxies);

private slots:
    void on_addButton_clicked();
    void on_removeButton_clicked();
    void on_listWidget_currentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);

private:
    QStringList m_ports;
    std::unique_ptr<Ui::ConfigWidget> m_ui;
};
