#pragma once

#include "shared/engineservice.h"

#include <QList>
#include <functional>

// A real service on the hub for wire tests: "echo" answers the requester with the same bytes,
// "shout" sends them to every front end. It records what reached it.
class EchoService : public Nortavex::EngineService
{
public:
    explicit EchoService(Nortavex::EngineHub& hub)
        : EngineService(QStringLiteral("test."), hub)
    {
    }

    struct Request {
        Nortavex::ClientId client;
        QString requester;
        QString operation;
        QByteArray bytes;
    };
    QList<Request> requests;
    std::function<void()> onStop; // run for the operation "stop"

    void handleRequest(Nortavex::ClientId client, const QString& requester, const QString& operation,
        const QByteArray& bytes) override
    {
        requests.append({ client, requester, operation, bytes });
        if (operation == QLatin1String("echo"))
            answer(client, requester, operation, bytes);
        else if (operation == QLatin1String("shout"))
            broadcast(operation, bytes);
        else if (operation == QLatin1String("stop") && onStop)
            onStop();
    }
};
