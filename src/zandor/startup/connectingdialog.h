#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;
class QPushButton;

// Tells the user that the front end is connecting to its back end, that the connection failed,
// or that it was lost and is being re-established. A grace period keeps it from flashing up for
// connections that succeed or recover quickly.
class ConnectingDialog : public QDialog
{
    Q_OBJECT
public:
    static const int graceMs = 1000;

    explicit ConnectingDialog(QWidget* parent = nullptr);

    QString message() const;
    QString buttonText() const;
    bool isConnected() const { return m_connected; }
    bool graceRunning() const { return m_graceTimer.isActive(); }
    // Tests shorten the grace period.
    void setGraceInterval(int ms) { m_graceTimer.setInterval(ms); }

signals:
    void exitZandor();

public slots:
    void connected();
    void connectionFailed(QString reason);
    void connectionLost();
    void connectingStarted();
    void mainWindowVisibleChanged(bool visible);
    void connectionTimerTimeout();
    void on_pushButton_clicked();

private:
    QTimer m_graceTimer;
    bool m_connected = false;
    bool m_mainWindowVisible = false;
    QLabel* m_message = nullptr;
    QPushButton* m_button = nullptr;
};
