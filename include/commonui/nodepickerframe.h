#pragma once

#include <QFrame>
#include <QString>

class IZandor6;
class QLineEdit;
class QPushButton;

// One node reference of an editor: the chosen node's path and a button that opens the host's
// node picker. nodeIdChanged is emitted only when the user picks a node.
class NodePickerFrame : public QFrame
{
    Q_OBJECT

public:
    explicit NodePickerFrame(QWidget* parent = nullptr);
    ~NodePickerFrame() override;

    void setIZandor6(IZandor6* host);
    // Shows the reference without emitting nodeIdChanged.
    void setNodeId(const QString& fileId, quint64 nodeId);
    void setButtonText(const QString& text);

    QString fileId() const { return m_fileId; }
    quint64 nodeId() const { return m_nodeId; }
    QString buttonText() const;
    QString pathText() const;

    // What a pick in the host's dialog does; also the way to pick without a dialog.
    void pick(const QString& fileId, quint64 nodeId);

signals:
    void nodeIdChanged(QString fileId, quint64 nodeId);

private slots:
    void openPicker();

private:
    void showPath();

    IZandor6* m_host = nullptr;
    QString m_fileId;
    quint64 m_nodeId = 0;
    QLineEdit* m_path;
    QPushButton* m_button;
};
