#include "executer.h"

#include "shared/action.h"
#include "shared/commandnode.h"
#include "zandor/izandor6.h"

#include <QDir>
#include <QFileInfo>

Executer::Executer(const QString& program, const QString& parameters, IZandor6* host,
    QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_node(node)
    , m_event(event)
    , m_process(this)
    , m_program(program)
    , m_parameters(parameters)
{
}

QStringList Executer::splitParameters(const QString& parameters)
{
    QStringList arguments;
    if (parameters.isEmpty())
        return arguments;
    bool quoted = parameters.startsWith(QLatin1Char('"'));
    const QStringList pieces = parameters.split(QLatin1Char('"'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        if (quoted)
            arguments << piece;
        else
            arguments << piece.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        quoted = !quoted;
    }
    return arguments;
}

bool Executer::run()
{
    QString program = QDir::toNativeSeparators(m_program);
    // The child changes to the program's folder before it starts: a relative path with a folder
    // would be looked up again from there.
    if (program.contains(QLatin1Char('/')))
        program = QFileInfo(program).absoluteFilePath();
    connect(&m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        &Executer::onFinished);
    connect(&m_process, &QProcess::errorOccurred, this, &Executer::onError);
    m_process.setWorkingDirectory(QFileInfo(program).path());
    // Nobody reads the program's output: it goes nowhere instead of piling up here.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(program, splitParameters(m_parameters), QIODevice::ReadWrite);
    return true;
}

void Executer::onFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    if (exitStatus == QProcess::CrashExit || m_done)
        return;
    m_done = true;
    Nortavex::Action* action = m_node->action();
    const int exitValue = action->iValue1().toInt(nullptr, 10);
    if (exitCode < exitValue)
        m_host->triggerNode(action->fileGUID1(), action->lValue1(), m_event, nullptr);
    else if (exitCode == exitValue)
        m_host->triggerNode(action->fileGUID2(), action->lValue2(), m_event, nullptr);
    else
        m_host->triggerNode(action->fileGUID3(), action->lValue3(), m_event, nullptr);
    deleteLater();
}

void Executer::onError(QProcess::ProcessError error)
{
    if (m_done)
        return;
    m_done = true;
    m_host->log(IZandor6::Error, QStringLiteral("OSAction::Execute"),
        QStringLiteral("%1 (error %2)").arg(m_process.errorString()).arg(int(error)), m_node);
    deleteLater();
}
