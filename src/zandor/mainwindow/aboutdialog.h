#pragma once

#include <QDialog>

class QLabel;

namespace Nortavex
{
class Settings;
}

// The front end's about box: picture, title, notice of rights, version, support link and the terms
// of use with the notices of the data we ship. Built once with the main window and kept hidden
// between showings.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    AboutDialog(Nortavex::Settings& settings, QWidget* parent = nullptr);
    ~AboutDialog() override;

    static QString versionText();
    static QString supportAddress();

public slots:
    void on_pushButton_clicked();

private:
    Nortavex::Settings& m_settings;
    QLabel* m_versionLabel = nullptr;
};
