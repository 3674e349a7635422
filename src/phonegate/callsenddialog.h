#pragma once

#include "phonegatesenddialog.h"

#include <memory>

namespace Ui
{
class CallSendDialog;
}

// The editor of a "Twillio/Call Phone" command node.
class CallSendDialog : public PhonegateSendDialog
{
    Q_OBJECT
public:
    CallSendDialog(Phonegate* client, QSharedPointer<Nortavex::CommandNode> node, QWidget* parent);
    ~CallSendDialog() override;

private:
    std::unique_ptr<Ui::CallSendDialog> m_ui;
};
