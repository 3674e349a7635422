#pragma once

#include <QObject>
#include <QProcess>
#include <QSharedPointer>
#include <QStringList>

class IZandor6;
namespace Nortavex
{
class CommandNode;
class Event;
} // namespace Nortavex

// Runs the program of an Execute command and, when it ends, the node for less, equal or more.
class Executer : public QObject
{
    Q_OBJECT
public:
    Executer(const QString& program, const QString& parameters, IZandor6* host,
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event, QObject* parent);

    bool run();
    // The parameter text split as run() passes it to the program.
    static QStringList splitParameters(const QString& parameters);

public slots:
    void onFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onError(QProcess::ProcessError error);

private:
    IZandor6* m_host;
    QSharedPointer<Nortavex::CommandNode> m_node;
    QSharedPointer<Nortavex::Event> m_event;
    QProcess m_process;
    QString m_program;
    QString m_parameters;
    bool m_done = false;
};
