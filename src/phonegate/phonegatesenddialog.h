#pragma once

#include <QFrame>
#include <QSharedPointer>

class Phonegate;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
namespace Nortavex
{
class CommandNode;
}

// What the SMS and call editors share: each edit goes straight into the command node's settings
// (no apply step), and the account's numbers are offered as sender numbers.
class PhonegateSendDialog : public QFrame
{
    Q_OBJECT
public:
    PhonegateSendDialog(Phonegate* client, QSharedPointer<Nortavex::CommandNode> node, QWidget* parent);

public slots:
    void on_toNumber_textChanged(QString text);
    void on_fromNumber_currentTextChanged(QString text);
    void on_bodyEdit_textChanged();

protected:
    // Called by the editors once their form is set up (before connecting slots by name).
    void fill(QLineEdit* toNumber, QComboBox* fromNumber, QPlainTextEdit* bodyEdit);

    Phonegate* m_client;
    QSharedPointer<Nortavex::CommandNode> m_node;

private:
    QPlainTextEdit* m_bodyEdit = nullptr;
};
