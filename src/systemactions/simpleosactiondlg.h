#pragma once

#include <QSharedPointer>
#include <QStringList>
#include <QWidget>

class IZandor6;
namespace Nortavex
{
class CommandNode;
}
namespace Ui
{
class SimpleOsActionDlg;
}

// The editor of every simple OS action; the action decides which rows show.
class SimpleOsActionDlg : public QWidget
{
    Q_OBJECT
public:
    SimpleOsActionDlg(QStringList labels, bool showSession, const QString& filter, bool showLinks,
        IZandor6* host, QSharedPointer<Nortavex::CommandNode> node, QWidget* parent = nullptr);
    ~SimpleOsActionDlg() override;

public slots:
    void onChanged();
    void link1NodeIdChanged(QString fileId, quint64 nodeId);
    void link2NodeIdChanged(QString fileId, quint64 nodeId);
    void link3NodeIdChanged(QString fileId, quint64 nodeId);
    void on_pushButton_clicked();

private:
    IZandor6* m_host;
    QSharedPointer<Nortavex::CommandNode> m_node;
    QString m_filter;
    Ui::SimpleOsActionDlg* ui;
};
