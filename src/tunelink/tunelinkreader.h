#pragma once

#include "gac.h"
#include "gacreader.h"
#include "tunelinkglobal.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QStringList>

namespace Nortavex
{

// Splits what a media server sends into text lines and binary records and turns them into
// signals. Lines the protocol answers by itself (challenge, keep-alive) come out as reply().
class TUNELINK_EXPORT TunelinkReader : public QObject
{
    Q_OBJECT
public:
    enum ParseMode { TextMode = 0, VariableMode = 1, ImageMode = 2, GacPlusMode = 3, TnMode = 4 };

    explicit TunelinkReader(QObject* parent = nullptr);

    // Appends bytes and reads as far as they go. False when they hold a record that cannot be
    // valid; the buffer is then dropped and the connection should end.
    bool feed(const QByteArray& bytes);
    // A new connection starts in text mode with nothing buffered.
    void reset();

    ParseMode parseMode() const { return m_mode; }
    void setPassword(const QString& password) { m_password = password; }
    QString password() const { return m_password; }
    void setPendingScheme(const QString& scheme) { m_pendingScheme = scheme; }
    QString pendingScheme() const { return m_pendingScheme; }
    int serverMajor() const { return m_serverMajor; }
    int serverMinor() const { return m_serverMinor; }
    bool supportsGacPlusRoot() const;

    // Words separated by spaces; a part in double quotes is one word, spaces kept.
    static QStringList tokenize(const QString& line);

signals:
    void variable(QString zone, QString name, QString value);
    void message(QString zone, QString message);
    void image(QString zone, QString variable, QString ext, QImage image);
    void gacItem(Nortavex::GACPtr gac);
    void reply(QByteArray line);

private:
    GacReader::Status processV1();
    GacReader::Status processVariable();
    GacReader::Status processImage();
    GacReader::Status processGacPlus();
    GacReader::Status processTN();
    void emitResult();

    QByteArray m_buffer;
    ParseMode m_mode = TextMode;
    GacReader m_gacReader;
    QString m_pendingScheme;
    QString m_currentZone;
    QString m_imageVariable;
    QString m_imageExtension;
    int m_imageByteCount = 0;
    int m_tnCount = 0;
    QString m_password;
    int m_serverMajor = 0;
    int m_serverMinor = 0;
};

} // namespace Nortavex
