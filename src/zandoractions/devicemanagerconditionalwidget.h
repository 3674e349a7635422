#pragma once

#include <QSharedPointer>
#include <QWidget>
#include <memory>

class IZandor6Private;
namespace Nortavex
{
class ConditionalNode;
class Control;
class DMObject;
} // namespace Nortavex
namespace Ui
{
class DeviceManagerConditionalWidget;
}

// Editor of the device-manager condition: the control, the accepted device states and the
// comparison of the control's value, as text or as a number. Every change is written at once.
class DeviceManagerConditionalWidget : public QWidget
{
    Q_OBJECT

public:
    DeviceManagerConditionalWidget(QSharedPointer<Nortavex::ConditionalNode> node,
        IZandor6Private* hostPrivate, QWidget* parent = nullptr);
    ~DeviceManagerConditionalWidget() override;

    void displayCurrent();
    // displayCurrent with every child widget's signals blocked.
    void redisplay();

public slots:
    void onCurrentChanged(Nortavex::DMObject* object);
    void onChanged();

private:
    void selectAndFollow(quint64 id);

    IZandor6Private* m_private;
    QSharedPointer<Nortavex::ConditionalNode> m_node;
    Nortavex::Control* m_current = nullptr;
    bool m_hasRemembered = false;
    quint64 m_rememberedId = 0;
    bool m_following = false;
    std::unique_ptr<Ui::DeviceManagerConditionalWidget> m_ui;
};
