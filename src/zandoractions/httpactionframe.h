#pragma once

#include <QFrame>
#include <QSharedPointer>
#include <memory>

class IZandor6;

namespace Nortavex
{

class CommandNode;

namespace Ui
{
    class HTTPActionFrame;
}

// Editor of the HTTP request action; every change goes straight into the node.
class HTTPActionFrame : public QFrame
{
    Q_OBJECT

public:
    HTTPActionFrame(IZandor6* host, QSharedPointer<Nortavex::CommandNode> node, QWidget* parent = nullptr);
    ~HTTPActionFrame() override;

public slots:
    void on_url_textChanged(const QString& text);
    void on_username_textChanged(const QString& text);
    void on_password_textChanged(const QString& text);
    void on_get_toggled(bool checked);
    void on_post_toggled(bool checked);
    void on_body_textChanged();
    void on_mime_textChanged(const QString& text);
    void on_timeout_valueChanged(int value);
    void onSuccessNodeSelected(QString fileId, qulonglong nodeId);
    void onFailNodeSelected(QString fileId, qulonglong nodeId);

private:
    QSharedPointer<Nortavex::CommandNode> m_node;
    std::unique_ptr<Ui::HTTPActionFrame> m_ui;
};

} // namespace Nortavex
