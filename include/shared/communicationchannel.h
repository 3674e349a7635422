#pragma once

#include "shared/messagecodec.h"

#include <QObject>
#include <QString>

namespace Nortavex {

// Front-end end of one message topic ("core.", "zdl.", ...). A message is
// (topic, bytes, text1, text2): text1 is the id of the channel object that made the request
// (empty for notifications), text2 the operation name, bytes the packed arguments.
// Answers reach only the object that asked; notifications reach every channel object.
class CommunicationChannel : public QObject {
    Q_OBJECT
public:
    explicit CommunicationChannel(const QString& topic, QObject* parent = nullptr);

    QString topic() const { return m_topic; }
    // Braced uuid made once per object: the requester id of its requests.
    QString requesterId() const { return m_requesterId; }

public slots:
    void incoming(const QString& topic, const QByteArray& bytes, const QString& text1, const QString& text2);

signals:
    void outgoing(const QString& topic, const QByteArray& bytes, const QString& text1, const QString& text2);

protected:
    // Hands a request to the connection; false when nothing is connected to carry it.
    bool sendRequest(const QString& operation, const QByteArray& bytes);
    template <typename... Args>
    bool request(const QString& operation, const Args&... args)
    {
        return sendRequest(operation, packArgs(args...));
    }
    // An answer to this object or a notification for every object of the topic.
    virtual void handleIncoming(const QString& operation, const QByteArray& bytes, bool isAnswer) = 0;

private:
    QString m_topic;
    QString m_requesterId;
};

} // namespace Nortavex
