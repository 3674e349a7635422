#pragma once

#include <QEnableSharedFromThis>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QWeakPointer>

namespace Nortavex
{

class BaseNode;
typedef QSharedPointer<BaseNode> BaseNodePtr;

// One node of the node tree. Nodes are never parented as Qt objects: a node holds its children
// by shared pointer and its parent by weak pointer, so a tree is owned from its root down and
// has no cycles. A plain BaseNode is the invisible root (kind 0) that holds the open files.
class BaseNode : public QObject, public QEnableSharedFromThis<BaseNode>
{
    Q_OBJECT
    Q_PROPERTY(quint64 id READ id WRITE setId NOTIFY nodeDataChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY nodeDataChanged)
    Q_PROPERTY(QString comment READ comment WRITE setComment NOTIFY nodeDataChanged)
    Q_PROPERTY(bool emailOnError READ emailOnError WRITE setEmailOnError NOTIFY nodeDataChanged)
    Q_PROPERTY(NodeType nodeType READ kind STORED false)
    Q_PROPERTY(QString fileId READ fileId STORED false)
public:
    enum NodeType {
        RootNodeType = 0,
        FileNodeType = 1,
        GroupNodeType = 2,
        CommandNodeType = 3,
        EventNodeType = 4,
        MacroCommandNodeType = 5,
        MacroEventNodeType = 6,
        ConditionalNodeType = 7
    };
    Q_ENUM(NodeType)

    explicit BaseNode(QObject* parent = nullptr);
    ~BaseNode() override;

    virtual int nodeType() const { return RootNodeType; }
    // nodeType() without the virtual call, for the walks that ask it of every node they meet.
    int storedNodeType() const { return m_nodeType; }

    quint64 id() const { return m_id; }
    QString name() const { return m_name; }
    bool enabled() const { return m_enabled; }
    // Set by the engine once a command's or macro's state lets every run through and its
    // counter stands where each run would leave it; any change of the state clears it. While
    // it is set the engine need not look at the state.
    bool gateOpen() const { return m_gateOpen; }
    void setGateOpen(bool open) const { m_gateOpen = open; }
    QString comment() const { return m_comment; }
    bool emailOnError() const { return m_emailOnError; }
    // The id of the file that holds the node; empty when it is in no file.
    virtual QString fileId() const;

    // Hides QObject::parent() on purpose: the tree parent, walkable up to the root.
    BaseNodePtr parent() const { return m_parent.toStrongRef(); }
    // The same as a plain pointer, for walks while the tree holds the node: no reference
    // counting. Null once the node is taken out or its parent is gone.
    BaseNode* parentNode() const { return m_parentNode; }
    QList<BaseNodePtr> childNodes() const { return m_children; }
    // The same without a copy, for walks that change nothing while they run.
    const QList<BaseNodePtr>& childList() const { return m_children; }
    int childCount() const { return m_children.size(); }
    int indexOfChild(const BaseNode* child) const;
    BaseNodePtr nextSibling() const;

    // Appends `child` to `parent` (taking it away from a previous parent). Refuses null
    // pointers and anything that would make a node its own ancestor.
    static bool addChild(BaseNodePtr parent, BaseNodePtr child);
    // Inserts at `index` (clamped to the child list).
    static bool insertChild(BaseNodePtr parent, int index, BaseNodePtr child);
    // Takes the node out of its parent's children; the caller's pointer keeps it alive.
    void detach();

    // Copies the content of `other` (not its id and not its children or place); into a node of
    // the same kind every field. Reports one nodeDataChanged, and nameChanged when the name
    // differed.
    virtual void assign(BaseNodePtr other);

    // A new parentless node of the given kind (1..7; 0 the invisible root), or null.
    static BaseNodePtr create(int nodeType);
    // A new parentless node of the same kind with the same id and content, with copies of the
    // children when asked.
    BaseNodePtr clone(bool withChildren) const;

public slots:
    void setId(quint64 id);
    void setName(const QString& name);
    void setEnabled(bool enabled);
    void setComment(const QString& comment);
    void setEmailOnError(bool emailOnError);

signals:
    void nodeDataChanged(void* data);
    void nameChanged(QString name);

protected:
    // For each kind: the nodeType() it gives.
    BaseNode(NodeType nodeType, QObject* parent);
    // Copies the kind's own fields from a node of the same kind; called inside assign.
    virtual void copyContent(const BaseNode& other);
    // Every setter ends here: one report of the change, held back while assign runs.
    void reportChange();

private:
    NodeType kind() const { return static_cast<NodeType>(nodeType()); }
    bool isAncestorOf(const BaseNode* node) const;

    // What matching an event and a run read of every node they reach, together right after the
    // object's bases: one cache line of the node instead of several.
    BaseNode* m_parentNode = nullptr;
    QList<BaseNodePtr> m_children;
    bool m_enabled = true;
    // Beside the enabled flag, read with it for every node a run reaches.
    mutable bool m_gateOpen = false;
    bool m_emailOnError = false;
    quint8 m_nodeType = RootNodeType;
    int m_assigning = 0;
    quint64 m_id = 0;
    QString m_name;
    QString m_comment;

    QWeakPointer<BaseNode> m_parent;
};

} // namespace Nortavex

Q_DECLARE_METATYPE(Nortavex::BaseNodePtr)
