#pragma once

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
namespace Nortavex
{
class Target;
}

// Edits a window target in place: the names to look for (typed, or taken from a window picked
// with its window-picker label), which of them to match by, the session whose front end does the
// work and the matching options. Not modal; can be shown again.
// dialogDone(true) when closed with OK, dialogDone(false) otherwise.
class TargetDialog : public QDialog
{
    Q_OBJECT

public:
    TargetDialog(QWidget* parent, Nortavex::Target* target);
    ~TargetDialog() override;

    // Takes a picked window's texts into the target.
    void fill(const QString& name, const QString& className, const QString& childName,
        const QString& childClassName, const QString& executable);

signals:
    void dialogDone(bool ok);

protected:
    void done(int result) override;
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void store();

    QPointer<Nortavex::Target> m_target;
    bool m_loading = false;
    QLineEdit* m_name;
    QLineEdit* m_className;
    QLineEdit* m_childName;
    QLineEdit* m_childClassName;
    QLineEdit* m_executable;
    QComboBox* m_session;
    QCheckBox* m_byName;
    QCheckBox* m_byClass;
    QCheckBox* m_byExecutable;
    QCheckBox* m_byChildName;
    QCheckBox* m_byChildClass;
    QCheckBox* m_inSession;
    QSpinBox* m_matchNum;
    QCheckBox* m_oneMatch;
    QCheckBox* m_subMatch;
    QCheckBox* m_matchHidden;
    QCheckBox* m_topmost;
    QCheckBox* m_useVar;
    QLayout* m_pickerRow;
};
