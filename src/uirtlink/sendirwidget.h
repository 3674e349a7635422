#pragma once

#include <QSharedPointer>
#include <QWidget>

class UirtlinkDriver;
namespace Nortavex
{
class CommandNode;
}
namespace Ui
{
class SendIRWidget;
}

// Editor of the send action: code text, repeat count and zone, and a learner.
class SendIRWidget : public QWidget
{
    Q_OBJECT
public:
    SendIRWidget(
        UirtlinkDriver* driver, QSharedPointer<Nortavex::CommandNode> node, QWidget* parent = nullptr);
    ~SendIRWidget() override;

public slots:
    void onChanged();
    void onCCFLearned(QString ccf);
    void on_pushButton_clicked();

private:
    UirtlinkDriver* m_driver;
    QSharedPointer<Nortavex::CommandNode> m_node;
    Ui::SendIRWidget* m_ui;
};
