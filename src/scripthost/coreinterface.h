#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QScriptValue>

class IZandor6;
class QNetworkReply;
class QScriptEngine;
class QWidget;

namespace Nortavex
{
class ISettings;
}

// The global `zan` of front-end scripts: dialogs, forms, the host's log and console, files and
// HTTP requests answering through a script callback.
class CoreInterface : public QObject
{
    Q_OBJECT

public:
    CoreInterface(IZandor6* host, QScriptEngine* engine);
    ~CoreInterface() override;

public slots:
    int warningDialog(QWidget* parent, QString title, QString caption, int b1 = 0, int b2 = 0);
    int messageDialog(QWidget* parent, QString title, QString caption, int b1 = 0, int b2 = 0);
    QString inputDialogText(QWidget* parent, QString title, QString label, QString def = QString());
    QString inputDialogCombo(
        QWidget* parent, QString title, QString label, QString json, QString def = QString());
    QWidget* ui(QString filename, QWidget* parent);
    void warning(QString source, QString message);
    void error(QString source, QString message);
    void critical(QString source, QString message);
    void message(QString source, QString message);
    QString parseString(QString str);
    void console(QString message);
    Nortavex::ISettings* settings();
    QString generateUUID();
    QString getOpenFilename(QWidget* parent, QString caption, QString filters);
    QString getSaveFilename(QWidget* parent, QString caption, QString filters);
    bool saveToFile(QString filename, QString data);
    QString loadFromFile(QString filename);
    bool httpGet(QString url, QString query, QScriptValue callback);
    bool httpPost(QString url, QString query, QString contentType, QScriptValue callback);

private:
    QString resolveAlias(const QString& url) const;
    void watch(QNetworkReply* reply, const QScriptValue& callback);
    int messageBox(int icon, QWidget* parent, const QString& title, const QString& caption, int b1, int b2);

    IZandor6* m_host;
    QNetworkAccessManager* m_network;
    QScriptEngine* m_engine;
};
