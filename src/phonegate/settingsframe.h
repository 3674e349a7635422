#pragma once

#include <QFrame>
#include <memory>

class Phonegate;
namespace Ui
{
class SettingsFrame;
}

// The telephony settings page: the account sid and auth token of the front end's client. Applying
// writes them into the client, re-reads the phone numbers and reports settingsApplied(), upon which
// the device hands the credentials to the back end.
class SettingsFrame : public QFrame
{
    Q_OBJECT
public:
    SettingsFrame(Phonegate* client, QWidget* parent);
    ~SettingsFrame() override;

signals:
    void settingsChanged();
    void settingsApplied();

public slots:
    void apply();
    void on_sidEdit_textChanged(QString text);
    void on_authEdit_textChanged(QString text);

private:
    Phonegate* m_client;
    std::unique_ptr<Ui::SettingsFrame> m_ui;
};
