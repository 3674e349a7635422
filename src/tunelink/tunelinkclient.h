#pragma once

#include "gac.h"
#include "tunelinkglobal.h"
#include "tunelinkreader.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QHostInfo>
#include <QImage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

class QTcpSocket;

namespace Nortavex
{

// The TCP client of one media server: connects (and reconnects), logs in, keeps the link
// alive, turns what the server sends into signals and writes every command line.
class TUNELINK_EXPORT TunelinkClient : public QObject
{
    Q_OBJECT
public:
    explicit TunelinkClient(QObject* parent = nullptr);
    ~TunelinkClient() override;

    virtual void setPassword(const QString& password);
    virtual QString password() const;

    void connectToHost(const QString& host, quint16 port);
    void connectToHost(const QHostAddress& address, quint16 port);
    void disconnectFromHost();

    bool isConnected() const { return m_connected; }
    QString imageSizeCode() const { return m_imageSizeCode; }
    void setImageSizeCode(const QString& code) { m_imageSizeCode = code; }
    bool supportsGacPlusRoot() const { return m_reader.supportsGacPlusRoot(); }

public slots:
    // Each returns whether the line was written; nothing is written while not connected.
    bool gacPlusCommand(const QString& scheme, const QStringList& fields, const QStringList& parameters);
    bool gtnCommand(const QString& scheme);
    void play();
    void pause();
    void stop();
    void next();
    void previous();
    void setTrackPos(double percent);
    void lxPlay(const QString& path, int index);
    void lxAdd(const QString& path, int index);
    bool sendLine(const QString& text);

signals:
    void couldNotConnect();
    void connectedToHost();
    void disconnectedFromHost();
    void variable(QString zone, QString name, QString value);
    void message(QString zone, QString message);
    void image(QString zone, QString variable, QString ext, QImage image);
    void gacItem(Nortavex::GACPtr gac);

private slots:
    void tryNextAddress();
    void onKeepAlive();
    void connectNow();
    void onLookupDone(const QHostInfo& info);
    void onDataAvailable();
    void onConnected();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);

private:
    bool write(const QByteArray& bytes);
    void sendTransport(const QString& command);
    void sendSet(const QString& text);
    static QString quoted(const QString& text);

    TunelinkReader m_reader;
    QTcpSocket* m_socket = nullptr;
    QList<QHostAddress> m_addresses;
    int m_addressIndex = -1;
    bool m_connected = false;
    quint16 m_port = 0;
    QString m_imageSizeCode = QStringLiteral("S");
    bool m_reconnect = false;
    QTimer m_keepAlive;
    int m_reconnectDelay = 5000;
};

} // namespace Nortavex
