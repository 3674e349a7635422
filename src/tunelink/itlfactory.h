#pragma once

#include "tunelinkglobal.h"

#include <QList>
#include <QObject>

// The entry object of the library: the media servers found or added.
class TUNELINK_EXPORT ITLFactory : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> tunelinks READ tunelinks NOTIFY tunelinksChanged)
public:
    explicit ITLFactory(QObject* parent = nullptr);
    ~ITLFactory() override;

    virtual QList<QObject*> tunelinks() const = 0;

signals:
    void beforeTunelinksChange();
    void tunelinksChanged();

public slots:
    virtual bool add(const QString& url) = 0;
};
