#pragma once

#include <QFrame>
#include <QSharedPointer>
#include <memory>

namespace Nortavex
{
class CommandNode;
}
namespace Ui
{
class EmailFrame;
}

// Editor of the e-mail action: recipient, sender, subject and the HTML body.
class EmailFrame : public QFrame
{
    Q_OBJECT

public:
    EmailFrame(QSharedPointer<Nortavex::CommandNode> node, QWidget* parent = nullptr);
    ~EmailFrame() override;

public slots:
    void on_toEdit_textChanged(const QString& text);
    void on_fromEdit_textChanged(const QString& text);
    void on_subjectEdit_textChanged(const QString& text);
    void on_bodyEdit_textChanged();

private:
    QSharedPointer<Nortavex::CommandNode> m_node;
    std::unique_ptr<Ui::EmailFrame> m_ui;
};
