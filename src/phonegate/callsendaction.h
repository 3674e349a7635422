#pragma once

#include "phonegateaction.h"

// The command action "Twillio/Call Phone".
class CallSendAction : public PhonegateAction
{
    Q_OBJECT
public:
    CallSendAction(IZandor6* host, Phonegate* client);

    QWidget* createUI(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node) override;
    QString name(int* nodeType) override;

protected:
    void send(const QString& to, const QString& from, const QString& text,
        Phonegate::CallbackFunction completion) override;
};
