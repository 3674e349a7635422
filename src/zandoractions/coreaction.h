#pragma once

#include "zandor/izandoraction.h"

#include "zandoractionslogging.h"
#include <QDebug>
#include <QObject>
#include <QSharedPointer>

class IZandor6;
class IZandor6Private;

namespace Nortavex
{
class BaseNode;
}

// What every action of the core actions device shares: action type 4, a fixed subtype, the node
// kind written by name(), the host and (when asked for) the host's private interface, which is
// referenced for the action's whole life.
class CoreAction : public QObject, public IZandorAction
{
    Q_OBJECT

public:
    static constexpr int DeviceId = 4;
    static constexpr int CommandKind = 3;
    static constexpr int ConditionKind = 7;

    CoreAction(IZandor6* host, int subType, int nodeKind = CommandKind, bool usesPrivate = false);
    ~CoreAction() override;

    void initAction(Nortavex::Action* action, Nortavex::Target* target) override;
    int actionType() override;
    int actionSubType() override;
    QString name(int* nodeType) override;

    // The device let go of the action: answers still on their way must not reach it, even while the
    // host keeps a reference.
    void drop() { m_dropped = true; }
    bool dropped() const { return m_dropped; }

protected:
    // The translated display path, e.g. "Zandor/Goto".
    virtual QString displayName() const = 0;

    // The node as the kind an editor needs; null for a null node or one of another kind, after
    // the debug line given.
    template <class T>
    static QSharedPointer<T> nodeAs(const QSharedPointer<Nortavex::BaseNode>& node, const char* failure)
    {
        QSharedPointer<T> cast = qSharedPointerDynamicCast<T>(node);
        if (!cast)
            qCDebug(lcZandorActions) << failure;
        return cast;
    }

    IZandor6* m_host;
    IZandor6Private* m_private;

private:
    const int m_subType;
    const int m_nodeKind;
    bool m_dropped = false;
};
