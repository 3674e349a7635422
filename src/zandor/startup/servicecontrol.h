#pragma once

#include "qtservice/qtservicecontroller.h"

#include <QDialog>

class QPushButton;
class QTimer;

// Installs, uninstalls, starts and stops the service program that hosts a back end independently
// of any logged-on user. The dialog only watches the service; the service program does the work,
// started with elevated rights and one option. A one-second poll keeps the buttons in step.
class ServiceControl : public QDialog
{
    Q_OBJECT
public:
    explicit ServiceControl(QWidget* parent = nullptr);
    ~ServiceControl() override;

    // The program started with elevated rights: the service program in the application directory.
    static QString programPath();

public slots:
    void on_closeButton_clicked();
    void onUpdate();
    void on_installServiceButton_clicked();
    void on_runServiceButton_clicked();

private:
    // Starts the service program with one option through the system's consent prompt. A refusal,
    // a declined prompt or a missing program shows one critical box with the given texts once the
    // prompt has answered; the service program's own failures show up only in the next poll.
    void startElevated(const QString& option, const QString& failureTitle, const QString& failureText);
    void showFailure(const QString& title, const QString& text);

    QPushButton* m_installServiceButton = nullptr;
    QPushButton* m_runServiceButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QtServiceController m_controller;
    QTimer* m_pollTimer = nullptr;
};
