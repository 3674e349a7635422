#pragma once

#include <QSharedPointer>
#include <QWidget>

#include "zandor/iactioneditornotifications.h"

class QLineEdit;

namespace Nortavex
{
class BaseNode;
}

namespace ZandorTestPlugin
{

// Editor of the test command: one line edit for the node's first text field. Tests reach it by
// object name and steer it through properties, as they cannot link the plug-in's code:
// "vetoApply" makes aboutToApply refuse, "aboutToApplyCount" counts the questions.
class TestCommandEditor : public QWidget, public Nortavex::IActionEditorNotifications
{
    Q_OBJECT
    Q_PROPERTY(bool vetoApply READ vetoApply WRITE setVetoApply)
    Q_PROPERTY(int aboutToApplyCount READ aboutToApplyCount)
public:
    static QString editorObjectName() { return QStringLiteral("testCommandEditor"); }
    static QString fieldObjectName() { return QStringLiteral("sValue1Edit"); }

    TestCommandEditor(QWidget* parent, QSharedPointer<Nortavex::BaseNode> node);

    bool aboutToApply() override;

    bool vetoApply() const { return m_vetoApply; }
    void setVetoApply(bool veto) { m_vetoApply = veto; }
    int aboutToApplyCount() const { return m_aboutToApplyCount; }

signals:
    // The field was edited and the node took the new text.
    void edited(QString text);

private:
    void onTextEdited(const QString& text);

    QSharedPointer<Nortavex::BaseNode> m_node;
    QLineEdit* m_field;
    bool m_vetoApply = false;
    int m_aboutToApplyCount = 0;
};

} // namespace ZandorTestPlugin
