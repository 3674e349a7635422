#pragma once

#include <QNetworkAccessManager>
#include <QWidget>

class QNetworkReply;

class IZandor6;
class IZandor6Private;
namespace Nortavex
{
class DMObject;
}
namespace Ui
{
class DeviceEditWidget;
}

// Editor of a remote: its buttons to and from an .IRP file, one output for all of them.
class DeviceEditWidget : public QWidget
{
    Q_OBJECT
public:
    DeviceEditWidget(
        IZandor6* host, IZandor6Private* privateHost, Nortavex::DMObject* device, QWidget* parent = nullptr);
    ~DeviceEditWidget() override;

public slots:
    void on_addIRCodes_clicked();
    void on_exportToWebButton_clicked();
    void submitted();
    void on_pushButton_clicked();
    void on_exportToIRP_clicked();
    void on_pushButton_2_clicked();

private:
    // The output the user picks, 0 when the dialog was cancelled.
    quint64 pickOutput();

    Nortavex::DMObject* m_device;
    IZandor6* m_host;
    IZandor6Private* m_privateHost;
    QNetworkAccessManager m_network;
    QNetworkReply* m_submitReply = nullptr;
    Ui::DeviceEditWidget* m_ui;
};
