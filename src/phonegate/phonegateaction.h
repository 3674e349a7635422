#pragma once

#include "phonegate.h"
#include "zandor/izandoraction.h"

#include <QObject>

class IZandor6;

// What the SMS and call actions share: sending through the device's client from a command node's
// settings (sValue1 to, sValue2 from, sValue3 text) and logging the outcome against the node.
class PhonegateAction : public QObject, public IZandorAction
{
    Q_OBJECT
public:
    PhonegateAction(IZandor6* host, Phonegate* client, int subType);

    Return triggerCommand(
        QSharedPointer<Nortavex::CommandNode> node, QSharedPointer<Nortavex::Event> event) override;
    void initAction(Nortavex::Action* action, Nortavex::Target* target) override;
    int actionType() override;
    int actionSubType() override;

    void requestDone(bool ok, const QString& message, QSharedPointer<Nortavex::CommandNode> node);

protected:
    // Hands the expanded texts to the client.
    virtual void send(
        const QString& to, const QString& from, const QString& text, Phonegate::CallbackFunction completion)
        = 0;

    IZandor6* m_host;
    Phonegate* m_client;

private:
    int m_subType;
};
