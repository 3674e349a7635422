#pragma once

#include <QObject>
#include <QString>

// Carries the outcome of one token exchange to the widget that asked, through a queued-safe signal:
// when the widget is gone, the connection is gone with it.
class NewNestClientNotifier : public QObject
{
    Q_OBJECT
signals:
    void authCheck(bool success, QString auth);
};
