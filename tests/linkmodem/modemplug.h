#pragma once

#include "modememulator.h"
#include "ptypeer.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

// The modem's serial line as a USB adapter gives it: a fixed port name (a symlink) in front of a
// pseudo-terminal, which unplug() takes away and replug() brings back, new, under the same name.
class ModemPlug
{
public:
    explicit ModemPlug(ModemEmulator& modem)
        : m_modem(modem)
        , m_link(m_dir.filePath(QStringLiteral("ttyPLM")))
    {
        replug();
    }

    QString portName() const { return m_link; }
    bool isPlugged() const { return m_peer != nullptr; }

    // The name goes first, so that a reopen the loss starts cannot find the old terminal.
    void unplug()
    {
        QFile::remove(m_link);
        m_peer.reset();
    }

    bool replug()
    {
        m_peer.reset(new PtyPeer);
        if (!m_peer->isOpen())
            return false;
        m_modem.attach(m_peer.get());
        QFile::remove(m_link);
        return QFile::link(m_peer->slaveName(), m_link);
    }

private:
    ModemEmulator& m_modem;
    QTemporaryDir m_dir;
    QString m_link;
    std::unique_ptr<PtyPeer> m_peer;
};
