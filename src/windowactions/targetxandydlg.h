#pragma once

#include <QSharedPointer>
#include <QWidget>
#include <memory>

class IZandor6;
class TargetDialog;
namespace Ui
{
class TargetXAndYDlg;
}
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
    ~TargetXAndYDlg() override;

    TargetDialog* targetDialog() const { return m_targetDialog; }

public slots:
    void onValuesChanged();
    void showTargetting();

private:
    QSharedPointer<Nortavex::CommandNode> m_node;
    IZandor6* m_host;
    TargetDialog* m_targetDialog;
    std::unique_ptr<Ui::TargetXAndYDlg> m_ui;
};
