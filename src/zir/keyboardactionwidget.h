#pragma once

#include "izirmanager.h"

#include <QSharedPointer>
#include <QWidget>

namespace Nortavex
{
class CommandNode;
}
namespace Ui
{
class KeyboardActionWidget;
}

// Editor of the keyboard action: a ZIR-1 serial (typed or picked) and four key codes.
class KeyboardActionWidget : public QWidget
{
    Q_OBJECT
public:
    KeyboardActionWidget(QSharedPointer<Nortavex::IZIRManager> manager,
        QSharedPointer<Nortavex::CommandNode> node, QWidget* parent = nullptr);
    ~KeyboardActionWidget() override;

public slots:
    void onChanged();
    void onSerialListChanged();

private:
    QSharedPointer<Nortavex::IZIRManager> m_zirManager;
    QSharedPointer<Nortavex::CommandNode> m_node;
    Ui::KeyboardActionWidget* m_ui;
};
