#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace Nortavex
{
class Action;
}

// One named timer: a QTimer with the nodes to run on start, on every time-out and on cancel.
class STWorker : public QObject
{
    Q_OBJECT

public:
    explicit STWorker(const QString& id);
    ~STWorker() override;

    QString id() const { return m_id; }
    bool isRepeating() const { return !m_timer.isSingleShot(); }
    bool isActive() const { return m_timer.isActive(); }
    int interval() const { return m_timer.interval(); }

    // Takes the node references and the repeating flag of a Start command.
    void applyAction(Nortavex::Action* action);
    // (Re)starts the timer, then runs the start node.
    void start(int ms);
    // Runs the cancel node, stops the timer and reports done(id).
    void cancel();

    // "TRUE" or a decimal number other than 0.
    static bool readRepeating(const QString& text);

signals:
    void trigger(QString fileId, qulonglong id);
    void done(QString id);

public slots:
    void onTimeout();

private:
    struct NodeRef {
        quint64 id = 0;
        QString fileId;
    };
    void fire(const NodeRef& ref);

    QString m_id;
    QTimer m_timer;
    NodeRef m_startNode;
    NodeRef m_cancelNode;
    NodeRef m_timeoutNode;
};
