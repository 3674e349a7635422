#pragma once

#include "zandor/iactioneditornotifications.h"

#include <QSharedPointer>
#include <QStringList>
#include <QWidget>
#include <memory>

class IZandor6;
namespace Nortavex
{
class CommandNode;
}
namespace Ui
{
class BasicTimerWidget;
}

// Editor of both timer commands; the Stop command shows only the id row. Refuses to apply
// while the stored id is empty, and a Start command without a positive time-out.
class BasicTimerWidget : public QWidget, public Nortavex::IActionEditorNotifications
{
    Q_OBJECT

public:
    BasicTimerWidget(IZandor6* host, QSharedPointer<Nortavex::CommandNode> node, QWidget* parent = nullptr);
    ~BasicTimerWidget() override;

    bool aboutToApply() override;

signals:
    void requestWorkerIdList();

public slots:
    void uiChanged();
    void startNodeIdChanged(QString fileId, qulonglong nodeId);
    void timeoutNodeIdChanged(QString fileId, qulonglong nodeId);
    void cancelNodeIdChanged(QString fileId, qulonglong nodeId);
    void onWorkerIdList(QStringList workers);

private:
    QSharedPointer<Nortavex::CommandNode> m_node;
    IZandor6* m_host;
    std::unique_ptr<Ui::BasicTimerWidget> m_ui;
};
