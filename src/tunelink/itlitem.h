#pragma once

#include "tunelinkglobal.h"

#include <QObject>

// One entry of a browse view, as the QML host sees it.
class TUNELINK_EXPORT ITLItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool isFile READ isFile NOTIFY isFileChanged)
    Q_PROPERTY(QString coverUrl READ coverUrl NOTIFY coverUrlChanged)
    Q_PROPERTY(int subCount READ subCount NOTIFY subCountchanged)
public:
    explicit ITLItem(QObject* parent = nullptr);
    ~ITLItem() override;

    virtual void setName(const QString& name);
    virtual QString name() const;
    virtual bool isFile() const;
    virtual void setIsFile(bool isFile);
    virtual QString coverUrl() const = 0;
    virtual int subCount() const = 0;

signals:
    void nameChanged(QString name);
    void isFileChanged(bool isFile);
    void coverUrlChanged(QString url);
    void subCountchanged(int subCount);

private:
    QString m_name;
    bool m_isFile = false;
};

typedef ITLItem* PITLItem;
Q_DECLARE_METATYPE(PITLItem)
