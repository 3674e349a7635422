#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace ZandorTest
{

// A private sound server for audio tests: pulseaudio without its default script, listening on a
// socket in a temporary folder, with two null sinks "alpha" and "beta" (descriptions "Alpha" and
// "Beta"). start() points PULSE_SERVER of this process at it; pactl() runs against it whatever
// PULSE_SERVER says later. The server is stopped by pid when the fixture goes.
class PulseFixture
{
public:
    PulseFixture();
    ~PulseFixture();

    bool start(QString* error = nullptr);
    QString server() const;
    QString folder() const { return m_dir.path(); }
    // pactl's standard output (trimmed); exitCode as pactl returned it.
    QString pactl(const QStringList& arguments, int* exitCode = nullptr) const;

    // Makes ALSA's "default" mixer and device the server through alsa-lib's PulseAudio plug-in,
    // while PULSE_SERVER names no server: HOME becomes the fixture's folder, where .asoundrc lies.
    bool useAlsaPlugin();

private:
    QTemporaryDir m_dir;
    QProcess m_server;
};

} // namespace ZandorTest
