#pragma once

#include <QDialog>

class QDialogButtonBox;
class QLineEdit;

// Asks twice for the password with which front ends connect to the back end. Ok is enabled only
// while the first field is not empty and both fields agree.
class ChangePasswordDialog : public QDialog
{
    Q_OBJECT
public:
    ChangePasswordDialog(const QString& password, QWidget* parent = nullptr);
    ~ChangePasswordDialog() override;

    // The new password when the dialog was accepted, else an empty string.
    static QString getPassword(const QString& current, QWidget* parent);

    QString password() const { return m_password; }

signals:
    void passwordChanged(QString password);

public slots:
    void onTextChanged();
    void on_buttonBox_accepted();

private:
    QString m_password;
    QLineEdit* m_first = nullptr;
    QLineEdit* m_second = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};
