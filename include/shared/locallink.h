#pragma once

#include "shared/engineservice.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace Nortavex {

class CommunicationChannel;

// Joins front-end channel objects to an engine hub inside one process, queued both ways as a
// connection would be, without the network. One link plays one front end (one client id).
class LocalLink : public QObject {
    Q_OBJECT
public:
    LocalLink(EngineHub& hub, ClientId client, QObject* parent = nullptr);
    ~LocalLink() override;

    ClientId client() const { return m_client; }
    void attach(CommunicationChannel* channel);

signals:
    // What the back end sent to this front end (after client filtering).
    void incoming(const QString& topic, const QByteArray& bytes, const QString& text1, const QString& text2);

public slots:
    void outgoing(const QString& topic, const QByteArray& bytes, const QString& text1, const QString& text2);

private slots:
    void fromHub(Nortavex::ClientId client, const QString& topic, const QByteArray& bytes, const QString& text1,
                 const QString& text2);

private:
    QPointer<EngineHub> m_hub;
    ClientId m_client;
};

} // namespace Nortavex
