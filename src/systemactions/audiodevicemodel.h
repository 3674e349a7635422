#pragma once

#include "audiomixer.h"

#include <QAbstractItemModel>
#include <QObject>

// Tree items of the audio device model; Qt::UserRole gives an item's key.
class Item : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QVariant data(const QModelIndex& index, int role) = 0;
};

class AudioDeviceItem : public Item
{
    Q_OBJECT
public:
    AudioDeviceItem(const QString& id, const QString& name, bool playback, bool placeholder, QObject* parent);
    QVariant data(const QModelIndex& index, int role) override;

    QString id;
    QString name;
    bool playback;
    bool placeholder;
};

class AudioControlItem : public Item
{
    Q_OBJECT
public:
    enum ACIType { Level = 0, Mute = 1 };
    Q_ENUM(ACIType)

    AudioControlItem(
        ACIType type, const QString& name, const QString& id, const QString& devId, QObject* parent);
    QVariant data(const QModelIndex& index, int role) override;

    // The key that finds a control of a device in the tree.
    static QString key(const QString& devId, const QString& controlId);

    ACIType type;
    QString name;
    QString id;
    QString devId;
};

// The audio devices the back end reported, each with its master, mute and channel controls.
class AudioDeviceModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit AudioDeviceModel(QObject* parent = nullptr);
    ~AudioDeviceModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

public slots:
    void load(AudioDeviceList devices);
    void add(QString name, QString devId, QString id, AudioControlItem::ACIType type);

private:
    QObject* objectOf(const QModelIndex& index) const;

    QObject* m_root;
};
