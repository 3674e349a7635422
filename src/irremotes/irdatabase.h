#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantMap>

class QNetworkReply;
class QObject;

namespace Nortavex
{
class Settings;
}

// Where the infrared code database is and how its requests and replies look.
namespace IrDatabase
{

struct Defaults {
    // "host[:port]" of the service; empty: the installation's value as the host's settings read it
    // (the installation ships none).
    QString host;
    // A failed request of the import wizard is made again after this long at first, and less
    // often, up to the longest, while the service stays away.
    int retryMs = 1000;
    int longestRetryMs = 30000;

    static Defaults& instance();
};

// The settings the service's host is read from (the plug-in device's host gives them at init).
void setSettings(Nortavex::Settings* settings);

// http://<host>/irdb/<path>?<query>; invalid when no host is configured.
QUrl url(const QString& path, const QList<QPair<QString, QString>>& query = {});

// The configured "host[:port]", empty when none is.
QString host();

// Where an installation sets the host: the installation file beside the programs.
QString installationFile();

// The objects of a reply; an object at the top level counts as an empty list. False when the
// body is not JSON.
bool parseList(const QByteArray& body, QList<QVariantMap>* objects);

// The form body of a submission: "codes=" and the document, fully encoded; "+" goes as %2B so
// that the service's form decoding gives it back.
QByteArray submissionBody(
    const QString& manufacturer, const QString& model, const QList<QPair<QString, QString>>& codes);

// Lets go of a held reply: an abort finishes it at once, and the receiver's handler must not
// see it. The slot is empty afterwards.
void dropReply(QObject* receiver, QNetworkReply*& slot);

} // namespace IrDatabase
