#pragma once

// Limits and walks shared by the node tree and its two codecs (node records and .zdl files).

#include "shared/basenode.h"

#include <QList>
#include <QPair>
#include <QUuid>

namespace Nortavex
{
namespace TreeRules
{

    // Deeper trees than this are refused when read, from records and from files alike, and so
    // are never written: a tree that could not be read back must not be saved.
    constexpr int MaxDepth = 256;

    using Kind = BaseNode::NodeType;

    inline bool validKind(int kind)
    {
        return kind >= BaseNode::FileNodeType && kind <= BaseNode::ConditionalNodeType;
    }

    // File ids name files on disk and travel between programs: exactly "{" + UUID + "}" is accepted,
    // every character checked, so that no id can carry a path separator, a dot or a line break.
    inline bool validFileId(const QString& fileId)
    {
        if (fileId.size() != 38 || fileId.at(0) != QLatin1Char('{') || fileId.at(37) != QLatin1Char('}'))
            return false;
        for (int i = 1; i < 37; ++i) {
            const ushort c = fileId.at(i).unicode();
            if (i == 9 || i == 14 || i == 19 || i == 24) {
                if (c != '-')
                    return false;
            } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
                return false;
            }
        }
        return !QUuid(fileId).isNull();
    }

    // Levels below `node` (0 for a leaf), counted without recursion.
    inline int depthBelow(const BaseNodePtr& node)
    {
        int deepest = 0;
        QList<QPair<BaseNodePtr, int>> pending { { node, 0 } };
        while (!pending.isEmpty()) {
            const auto item = pending.takeLast();
            deepest = qMax(deepest, item.second);
            if (deepest > MaxDepth)
                break;
            for (const BaseNodePtr& child : item.first->childNodes())
                pending.append({ child, item.second + 1 });
        }
        return deepest;
    }

    // Offers `start` and its descendants in tree order until `visit` answers false.
    template <typename Visit> void walk(const BaseNodePtr& start, Visit&& visit)
    {
        QList<BaseNodePtr> pending { start };
        while (!pending.isEmpty()) {
            const BaseNodePtr n = pending.takeLast();
            if (!visit(n))
                return;
            const QList<BaseNodePtr> children = n->childNodes();
            for (int i = children.size() - 1; i >= 0; --i)
                pending.append(children.at(i));
        }
    }

} // namespace TreeRules
} // namespace Nortavex
