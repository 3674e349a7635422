#pragma once

#include <QDialog>

class PluginManager;
class QCheckBox;
class QComboBox;
class QPushButton;

namespace Nortavex
{
class ClientSettings;
class PluginCommunications;
class Settings;
} // namespace Nortavex

// The front end's settings window: whether closing the main window keeps the program in the tray,
// and the interface language. Modeless; the main window makes it once and shows it again. Edits
// stay in the widgets until Apply (or OK) writes them and saves the client settings file.
class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    SettingsDialog(Nortavex::ClientSettings& clientSettings, Nortavex::Settings& settings,
        Nortavex::PluginCommunications* pluginChannel, PluginManager& pluginManager,
        QWidget* parent = nullptr);
    ~SettingsDialog() override;

public slots:
    void loadClientSettings();
    void settingsChanged();
    void on_applyButton_clicked();
    void on_cancelButton_clicked();
    void on_okButton_clicked();

private:
    // Interface languages: the translation files "zandor6_<code>.qm" of the application directory.
    void fillLanguages();
    void selectLanguage(const QString& language);

    bool m_loading = false;
    Nortavex::ClientSettings& m_clientSettings;
    Nortavex::Settings& m_settings;
    Nortavex::PluginCommunications* m_pluginChannel;
    PluginManager& m_pluginManager;

    QCheckBox* m_useTrayIcon = nullptr;
    QComboBox* m_languageBox = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_applyButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};
