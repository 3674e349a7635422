#pragma once

#include "desktop/windows.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QObject>

// One row of the capture tree.
class Item : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QVariant data(const QModelIndex& index, int role) const = 0;
};

// A program, by the path of its executable.
class ExecutableData : public Item
{
    Q_OBJECT
public:
    explicit ExecutableData(const QString& path, QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role) const override;

    QString path;
    QString fileName;
};

// A window of a program, with its title and class as they were when first seen.
class WindowData : public Item
{
    Q_OBJECT
public:
    WindowData(const QString& name, const QString& className, const QString& executable, HWND wnd,
        QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role) const override;

    QString name;
    QString className;
    QString executable;
    HWND wnd;
};

// One captured message, with how often it arrived.
class MessageData : public Item
{
    Q_OBJECT
public:
    MessageData(qint64 message, qint64 wparam, qint64 lparam, QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role) const override;

    static QString messageName(qint64 message);
    QString description() const;

    qint64 message;
    qint64 wparam;
    qint64 lparam;
    int count = 1;
};

// The captured messages grouped by program, then by window; identical messages share a row.
class CaptureModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit CaptureModel(QObject* parent = nullptr);
    ~CaptureModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

public slots:
    void add(HWND wnd, qlonglong message, qlonglong wparam, qlonglong lparam);
    void clear();

private:
    QObject* objectOf(const QModelIndex& index) const;

    QObject m_root;
    QHash<QString, QModelIndex> m_executables;
    QHash<HWND, QModelIndex> m_windows;
};
