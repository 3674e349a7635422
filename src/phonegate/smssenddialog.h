#pragma once

#include "phonegatesenddialog.h"

#include <memory>

namespace Ui
{
class SMSSendDialog;
}

// The editor of a "Twillio/Send SMS" command node.
class SMSSendDialog : public PhonegateSendDialog
{
    Q_OBJECT
public:
    SMSSendDialog(Phonegate* client, QSharedPointer<Nortavex::CommandNode> node, QWidget* parent);
    ~SMSSendDialog() override;

private:
    std::unique_ptr<Ui::SMSSendDialog> m_ui;
};
