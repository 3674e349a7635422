#pragma once

#include <QSharedPointer>
#include <QWidget>

class IZandor6;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TargetDialog;
namespace Nortavex
{
class CommandNode;
}

// The values form of the window actions and the wait: X and Y (or width and height, or the
// time-out), a variable name and the target button, as the options ask.
class TargetXAndYDlg : public QWidget
{
    Q_OBJECT

public:
    TargetXAndYDlg(QWidget* parent, QSharedPointer<Nortavex::CommandNode> node, IZandor6* host,
        bool widthHeightLabels, bool showTarget, bool showVariable, bool showValues, bool showTimeout);

    TargetDialog* targetDialog() const { return m_targetDialog; }

public slots:
    void onValuesChanged();
    void showTargetting();

private:
    QSharedPointer<Nortavex::CommandNode> m_node;
    IZandor6* m_host;
    TargetDialog* m_targetDialog;
    QLabel* m_label;
    QLabel* m_label2;
    QLabel* m_screenLabel;
    QLabel* m_label3;
    QSpinBox* m_spinBox;
    QSpinBox* m_spinBox2;
    QSpinBox* m_screenSpin;
    QLineEdit* m_lineEdit;
    QPushButton* m_pushButton;
};
