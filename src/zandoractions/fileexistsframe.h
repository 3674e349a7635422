#pragma once

#include <QFrame>
#include <QSharedPointer>
#include <memory>

class IZandor6;
namespace Nortavex
{
class CommandNode;
}
namespace Ui
{
class FileExistsFrame;
}

// Editor of the file test: the path and the nodes run when it exists and when it does not.
class FileExistsFrame : public QFrame
{
    Q_OBJECT

public:
    FileExistsFrame(IZandor6* host, QSharedPointer<Nortavex::CommandNode> node, QWidget* parent = nullptr);
    ~FileExistsFrame() override;

public slots:
    void on_fileNameEdit_textChanged(const QString& text);
    void on_browseButton_clicked();
    void onFoundNodeSelected(QString fileId, quint64 nodeId);
    void onNotFoundNodeSelected(QString fileId, quint64 nodeId);

private:
    IZandor6* m_host;
    QSharedPointer<Nortavex::CommandNode> m_node;
    std::unique_ptr<Ui::FileExistsFrame> m_ui;
};
