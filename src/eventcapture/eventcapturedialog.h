#pragma once

#include "capturemodel.h"
#include "shared/target.h"

#include <QDialog>
#include <QModelIndex>

namespace Ui
{
class EventCaptureDialog;
}

// Records the window messages other programs receive (through the capture library), shows them
// grouped by program and window, replays one on request, and on OK turns the selected one into a
// window target and its message, wParam and lParam.
class EventCaptureDialog : public QDialog
{
    Q_OBJECT

public:
    explicit EventCaptureDialog(QWidget* parent = nullptr);
    ~EventCaptureDialog() override;

    const Nortavex::Target& target() const { return m_target; }
    qint64 message() const { return m_message; }
    qint64 wparam() const { return m_wparam; }
    qint64 lparam() const { return m_lparam; }
    CaptureModel* model() { return &m_model; }

signals:
    void messageReceived(HWND wnd, qlonglong message, qlonglong wparam, qlonglong lparam);

public slots:
    void captureButtonClicked();
    void onNodeSelected(QModelIndex current, QModelIndex previous);
    void on_testButton_clicked();
    void on_clearButton_clicked();
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();

protected:
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
    void closeEvent(QCloseEvent* event) override;

private:
    MessageData* currentMessage() const;
    void setChoosable(bool choosable);

    CaptureModel m_model;
    int m_mapping = -1;
    unsigned char* m_view = nullptr;
    Nortavex::Target m_target;
    qint64 m_message = 0;
    qint64 m_wparam = 0;
    qint64 m_lparam = 0;
    Ui::EventCaptureDialog* ui;
};
