#pragma once

#include <QObject>
#include <QString>

// One row of a palette: an action or condition that a plug-in offers, or a folder made for a
// component of the actions' "/"-separated paths. The palette's tree is the QObject tree of these
// nodes, so a node's rows are its QObject children in insertion order.
class DynamicUINode : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString fullName READ fullName WRITE setFullName NOTIFY fullNameChanged)
    Q_PROPERTY(int actionType READ actionType WRITE setActionType NOTIFY actionTypeChanged)
    Q_PROPERTY(int actionSubType READ actionSubType WRITE setActionSubType NOTIFY actionSubTypeChanged)

public:
    explicit DynamicUINode(QObject* parent = nullptr);
    ~DynamicUINode() override;

    QString name() const { return m_name; }
    QString fullName() const { return m_fullName; }
    int actionType() const { return m_actionType; }
    int actionSubType() const { return m_actionSubType; }
    bool folder() const { return m_folder; }
    // The kind of tree node the entry creates: 3 command, 7 conditional.
    int nodeType() const { return m_nodeType; }

public slots:
    void setName(const QString& name);
    void setFullName(const QString& fullName);
    void setActionType(int actionType);
    void setActionSubType(int actionSubType);
    void setFolder(bool folder);
    // Stores without comparing and reports nothing: the kind is fixed before the node is shown.
    void setNodeType(int nodeType);

signals:
    void nameChanged(QString name);
    void fullNameChanged(QString fullName);
    void actionTypeChanged(int actionType);
    void actionSubTypeChanged(int actionSubType);
    void folderChanged(bool folder);

private:
    QString m_name;
    QString m_fullName;
    // Folders never carry an action; entries get both values before they are added.
    int m_actionType = 0;
    int m_actionSubType = 0;
    bool m_folder = false;
    int m_nodeType = 3;
};
