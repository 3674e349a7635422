#pragma once

#include <QFrame>
#include <QSharedPointer>

class IZandor6;
class NodePickerFrame;
class QLabel;
namespace Nortavex
{
class CommandNode;
}

// Editor of the actions whose only setting is one node: a caption and one node picker.
class LinkPickerFrame : public QFrame
{
    Q_OBJECT

public:
    LinkPickerFrame(IZandor6* host, QSharedPointer<Nortavex::CommandNode> node, const QString& caption,
        QWidget* parent = nullptr);
    ~LinkPickerFrame() override;

public slots:
    void onNodeChanged(QString fileId, quint64 nodeId);

private:
    IZandor6* m_host;
    QSharedPointer<Nortavex::CommandNode> m_node;
    QLabel* m_caption;
    NodePickerFrame* m_gotoNode;
};
