#pragma once

#include <QInputDialog>
#include <QNetworkAccessManager>

class QNetworkReply;

// Asks for a manufacturer, offering the names the code database knows.
class ManufacturerInputDialog : public QInputDialog
{
    Q_OBJECT
public:
    explicit ManufacturerInputDialog(QWidget* parent = nullptr);
    ~ManufacturerInputDialog() override;

    // The text entered, empty when cancelled.
    static QString getManufacturer(QWidget* parent, const QString& title, const QString& label);

public slots:
    void lookup();
    void onLookupDone();

private:
    QNetworkAccessManager m_network;
    QNetworkReply* m_reply = nullptr;
};
