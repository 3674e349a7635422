#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace ZandorTest
{

// A private X display for desktop tests: Xvfb (1920 x 1080) on a free display number with the
// openbox window manager, ready once the manager announces itself on the root window. start()
// points DISPLAY of this process at it. The manager is stopped when the fixture goes; the server
// only when this process ends (the kernel tells it), as the process's X connections (the
// desktop layer's, a hook's) stay open until then, and Xlib ends a process whose server went
// away from whichever thread notices, with the others still running.
// Start it before the first desktop call of the process, from the main thread: the layer opens
// $DISPLAY once, and the server is told when the thread that started it ends.
class DisplayFixture
{
public:
    DisplayFixture();
    ~DisplayFixture();

    bool start(QString* error = nullptr);
    QString display() const { return m_display; }
    // The environment for programs run on this display.
    QProcessEnvironment environment() const;
    // Runs a helper program (xprop, xdotool, xset, ...) on the display; its standard output.
    QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr) const;

private:
    qint64 m_serverPid = 0;
    QProcess m_manager;
    QString m_display;
};

// One probe window program (tests/bin/probewindow) on the display, with its log.
class ProbeWindow : public QObject
{
    Q_OBJECT
public:
    explicit ProbeWindow(const DisplayFixture& display, QObject* parent = nullptr);
    ~ProbeWindow() override;

    // Starts the probe and waits until it reports its managed window.
    bool start(const QStringList& arguments, int timeoutMs = 10000);
    // Another program that speaks the same lines ("ready <window>" first), in its environment.
    bool startProgram(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& environment, int timeoutMs = 10000);
    // One line to the program's standard input.
    void writeLine(const QString& line);
    // A command line for a program that answers each with "done": true once it has.
    bool command(const QString& line, int timeoutMs = 10000);
    quint32 window() const { return m_window; }
    qint64 pid() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Log lines so far (without "ready").
    QStringList lines();
    // Waits until a line starting with prefix arrives (or has arrived); the line, or "".
    QString waitForLine(const QString& prefix, int timeoutMs = 5000);
    bool waitForExit(int timeoutMs = 5000);

private:
    void readLines();

    const DisplayFixture& m_fixture;
    QProcess m_process;
    QStringList m_lines;
    quint32 m_window = 0;
};

} // namespace ZandorTest
