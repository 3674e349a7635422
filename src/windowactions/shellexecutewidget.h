#pragma once

#include <QSharedPointer>
#include <QWidget>

class IZandor6;
class QComboBox;
class QLineEdit;
class QPushButton;
namespace Nortavex
{
class CommandNode;
}

// Editor of the shell-execute command: file, working directory, parameters, session, show
// command and verb, written into the node at every change.
class ShellExecuteWidget : public QWidget
{
    Q_OBJECT

public:
    ShellExecuteWidget(QWidget* parent, QSharedPointer<Nortavex::CommandNode> node, IZandor6* host);

public slots:
    void onChanged();
    void on_browseForFile_clicked();
    void on_browseForDirectory_clicked();

private:
    QSharedPointer<Nortavex::CommandNode> m_node;
    IZandor6* m_host;
    QLineEdit* m_fileEdit;
    QLineEdit* m_directoryEdit;
    QLineEdit* m_parameterEdit;
    QComboBox* m_sessionEdit;
    QComboBox* m_flagsCombo;
    QComboBox* m_verbCombo;
};
