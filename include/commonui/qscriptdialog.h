#pragma once

#include <QDialog>

// The dialog of forms built for scripts, and the window that hosts a plug-in's editor widget:
// the editor is laid out to fill it, and the caller closes the dialog when the editor goes.
class QScriptDialog : public QDialog
{
    Q_OBJECT

public:
    explicit QScriptDialog(QWidget* parent = nullptr);
    ~QScriptDialog() override;

public slots:
    QString windowTitle() const { return QDialog::windowTitle(); }
    // A child widget of the form by its object name; null when there is none.
    QWidget* child(const QString& objectName) const;

protected:
    // A plug-in editor made with this dialog as parent is laid out to fill it when the dialog
    // shows; forms have their own layout by then and are left alone.
    void showEvent(QShowEvent* event) override;
};
