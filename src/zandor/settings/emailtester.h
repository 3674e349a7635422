#pragma once

#include <QObject>
#include <QRunnable>

// The e-mail page's connection test: one task on the global thread pool that reaches the SMTP
// server and logs in with the values as typed, reporting each step through result().
class EmailTester : public QObject, public QRunnable
{
    Q_OBJECT
public:
    explicit EmailTester(QObject* parent = nullptr);
    ~EmailTester() override;

    void setHost(const QString& host) { m_host = host; }
    void setPort(quint16 port) { m_port = port; }
    void setUser(const QString& user) { m_user = user; }
    void setPassword(const QString& password) { m_password = password; }
    void setSsl() { m_ssl = true; }
    void setTls() { m_tls = true; }
    // Hands the task to the global pool, which deletes it after run().
    void start();

    void run() override;

signals:
    void result(QString r);

private:
    QString m_user;
    QString m_host;
    QString m_password;
    quint16 m_port = 0;
    bool m_ssl = false;
    bool m_tls = false;
};
