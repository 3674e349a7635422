/*
 * Builds sample node trees and compares two trees node by node. makeNode creates one node, seeds
 * the action, target and state helpers with its id so that neighbours carry different values, and
 * fileWith and fullTree join such nodes through addChild. sameTree then walks two trees in step
 * from the root, handing each pair to sameObject, and both write the place of a difference into
 * one string owned by the caller. Some GUIDs are random on each call, so two trees built
 * separately differ; compare a tree with what was made from that same tree.
 */
#pragma once

// Node trees with every field set to a value other than its default, and a deep comparison of
// two trees by their Qt properties, shared by the node tests.

#include "shared/nodes.h"

#include <QMetaProperty>
#include <QUuid>

namespace NodeFixtures
{

using namespace Nortavex;

// Texts that a careless encoder would damage.
inline QString tricky(const QString& base)
{
    // The suffix mixes markup characters, quotes, a character outside the BMP (two UTF-16 units in
    // a QString), a CR LF pair that XML parsers fold to LF, and control characters that XML 1.0
    // cannot hold even when escaped.
    return base + QStringLiteral(" <&>\"' \u00e9\u4e2d\U0001F600 \r\nline2\tx\x01\x1f");
}

// The count depends on the seed, so nodes with different ids differ here: seed 7 gives 10, seed 3
// gives 6.
inline void fillState(NodeState* s, int seed)
{
    s->setCount(3 + seed);
    s->setBegin(2);
    s->setInvert(true);
}

// Only sValue1, bValue3, lValue1 and the two random GUIDs vary between calls; the other values are
// fixed to probe one form each, such as outer spaces, a line break or text that already looks
// escaped.
inline void fillAction(Action* a, int seed)
{
    const QString n = QString::number(seed);
    a->setsValue1(tricky(QStringLiteral("s1-") + n));
    a->setsValue2(QStringLiteral("print('x')\nreturn 2"));
    a->setsValue3(QStringLiteral("  padded  "));
    a->setiValue1(QStringLiteral("1234"));
    a->setiValue2(QStringLiteral("GET"));
    a->setiValue3(QStringLiteral("<html>&amp;</html>"));
    a->setbValue1(QStringLiteral("true"));
    a->setbValue2(QStringLiteral("0"));
    a->setbValue3(QStringLiteral("b3-") + n);
    a->setlValue1(7 + quint64(seed));
    // The largest 64-bit unsigned value: a detour through a signed 64-bit integer turns it into
    // -1, and a double cannot hold it exactly.
    a->setlValue2(Q_UINT64_C(0xffffffffffffffff));
    a->setlValue3(2147483647);
    a->setFileGUID1(QUuid::createUuid().toString());
    a->setFileGUID2(QUuid::createUuid().toString());
    a->setFileGUID3(QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
}

inline void fillTarget(Target* t, int seed)
{
    t->setName(tricky(QStringLiteral("title")));
    t->setClassName(QStringLiteral("XTerm"));
    t->setChildName(QStringLiteral("child ") + QString::number(seed));
    t->setChildClassName(QStringLiteral("Edit"));
    t->setExecutable(QStringLiteral("/usr/bin/xterm"));
    t->setSession(QStringLiteral("host|user"));
    // Several bits are set at once (0x1c7 is 455), so losing a single one changes the number.
    t->setMatchBy(0x1c7);
    // Negative, so that a sign lost on the way shows up.
    t->setMatchNum(-3);
    t->setMatchHidden(true);
    t->setOneMatch(true);
    t->setSubMatch(true);
    t->setTopmost(true);
    t->setUseVar(true);
}

// A node of `kind` with every field of its own set.
inline BaseNodePtr makeNode(int kind, quint64 id)
{
    // The result is used without a check, so kind must be one that create can build.
    BaseNodePtr node = BaseNode::create(kind);
    node->setId(id);
    node->setName(tricky(QStringLiteral("node ") + QString::number(id)));
    node->setEnabled(false);
    node->setComment(QStringLiteral("comment\n") + QString::number(id));
    node->setEmailOnError(true);
    const int seed = int(id);
    // The casts pick the fields by the node's real class, not by kind; a node that matches no
    // branch keeps just the common fields set above.
    if (auto f = node.dynamicCast<FileNode>()) {
        f->setFileId(QUuid::createUuid().toString());
        // Far above the ids the builders below give out (12 at most), so a value recomputed from
        // the nodes would not match it.
        f->setLastId(4000);
    } else if (auto c = node.dynamicCast<CommandNode>()) {
        c->setActionType(-5);
        // This is 2^32: cut to 32 bits it becomes 0.
        c->setActionSubType(Q_INT64_C(0x100000000));
        fillAction(c->action(), seed);
        fillTarget(c->target(), seed);
        fillState(c->state(), seed);
    } else if (auto c = node.dynamicCast<ConditionalNode>()) {
        c->setActionType(193);
        c->setActionSubType(1);
        fillAction(c->action(), seed);
        fillTarget(c->target(), seed);
    } else if (auto e = node.dynamicCast<EventNode>()) {
        e->setDevice(-1);
        e->setEventString(tricky(QStringLiteral("ev")));
        e->setUseRegExp(true);
        e->setAntiRepeat(1500);
        e->setInvert(true);
        e->setKeyMod(EventNode::Down | EventNode::Repeat);
    } else if (auto m = node.dynamicCast<MacroCommandNode>()) {
        fillState(m->state(), seed);
    }
    return node;
}

// A file holding one node of `kind` in a place where it may stand, returned with that node.
inline FileNodePtr fileWith(int kind, BaseNodePtr* inner = nullptr)
{
    FileNodePtr file = makeNode(BaseNode::FileNodeType, 0).staticCast<FileNode>();
    BaseNodePtr node = makeNode(kind, 10);
    if (kind == BaseNode::FileNodeType) {
        // The file itself is the node asked for, so the one just made with id 10 is dropped and
        // inner receives the root.
        node = file;
    } else if (kind == BaseNode::EventNodeType || kind == BaseNode::MacroEventNodeType) {
        // Events are not hung directly below the file: a macro with id 2 goes between, giving file
        // 0, macro 2, event 10.
        BaseNodePtr macro = makeNode(BaseNode::MacroCommandNodeType, 2);
        BaseNode::addChild(file, macro);
        BaseNode::addChild(macro, node);
        // A macro event also gets an event of its own, id 11, so it is not left empty.
        if (kind == BaseNode::MacroEventNodeType)
            BaseNode::addChild(node, makeNode(BaseNode::EventNodeType, 11));
    } else {
        BaseNode::addChild(file, node);
    }
    if (inner)
        *inner = node;
    return file;
}

// Every kind in one file, nested where the rules allow it.
inline FileNodePtr fullTree()
{
    // The ids give the shape: 0 holds 1 and 12, 1 holds 2, 2 holds 3, 3 holds 4, 5, 7 and 8, 5
    // holds 6, and 8 holds 9. Each id occurs once, so a path in a failure message names one node.
    FileNodePtr file = makeNode(BaseNode::FileNodeType, 0).staticCast<FileNode>();
    BaseNodePtr group = makeNode(BaseNode::GroupNodeType, 1);
    BaseNodePtr inner = makeNode(BaseNode::GroupNodeType, 2);
    BaseNodePtr macro = makeNode(BaseNode::MacroCommandNodeType, 3);
    BaseNodePtr event = makeNode(BaseNode::EventNodeType, 4);
    BaseNodePtr macroEvent = makeNode(BaseNode::MacroEventNodeType, 5);
    BaseNodePtr macroEventEvent = makeNode(BaseNode::EventNodeType, 6);
    BaseNodePtr command = makeNode(BaseNode::CommandNodeType, 7);
    BaseNodePtr condition = makeNode(BaseNode::ConditionalNodeType, 8);
    BaseNodePtr conditioned = makeNode(BaseNode::CommandNodeType, 9);
    BaseNodePtr plain = BaseNode::create(BaseNode::CommandNodeType); // defaults only
    // The id is the one field set here, so this node shows whether values left at their defaults
    // come through as well.
    plain->setId(12);
    BaseNode::addChild(file, group);
    BaseNode::addChild(group, inner);
    BaseNode::addChild(inner, macro);
    BaseNode::addChild(macro, event);
    BaseNode::addChild(macro, macroEvent);
    BaseNode::addChild(macroEvent, macroEventEvent);
    BaseNode::addChild(macro, command);
    BaseNode::addChild(macro, condition);
    BaseNode::addChild(condition, conditioned);
    BaseNode::addChild(file, plain);
    return file;
}

// Compares every stored property (recursing into the action, target and state) and the
// children, and reports the first difference.
inline bool sameObject(const QObject* a, const QObject* b, QString& where, const QString& path)
{
    const QMetaObject* m = a->metaObject();
    // Both must be of exactly the same class; that also makes property index i below mean the same
    // property in both objects.
    if (m != b->metaObject()) {
        where = path + QStringLiteral(": different classes");
        return false;
    }
    // propertyCount includes inherited properties, which is why QObject's own objectName turns up
    // and has to be skipped.
    for (int i = 0; i < m->propertyCount(); ++i) {
        const QMetaProperty p = m->property(i);
        // Derived values (a node's file id, its kind) follow from the place and the class.
        if (!p.isStored() || QLatin1String(p.name()) == QLatin1String("objectName"))
            continue;
        const QVariant va = p.read(a), vb = p.read(b);
        // A property that points to another object is compared by content, since the addresses in
        // two separate trees differ even when the trees are equal.
        if (p.type() == QVariant::UserType && va.canConvert<QObject*>()) {
            QObject* oa = va.value<QObject*>();
            QObject* ob = vb.value<QObject*>();
            if (!oa || !ob || !sameObject(oa, ob, where, path + QLatin1Char('.') + QLatin1String(p.name())))
                return false;
            // Skips the plain comparison below, which would compare the pointers.
            continue;
        }
        if (va != vb) {
            where = path + QLatin1Char('.') + QLatin1String(p.name()) + QStringLiteral(": ") + va.toString()
                + QStringLiteral(" != ") + vb.toString();
            return false;
        }
    }
    return true;
}

// Children are matched by position, so the same children in another order count as a difference.
// where is written only when something differs, and the walk stops there, so the text describes
// the first difference met.
inline bool sameTree(
    const BaseNodePtr& a, const BaseNodePtr& b, QString& where, const QString& path = QString())
{
    // Two null nodes also count as a difference; the test has to come before a->id() below.
    if (!a || !b) {
        where = path + QStringLiteral(": missing node");
        return false;
    }
    // The path grows by one id per level, taken from the first tree: the inner group of fullTree
    // is reported as /0/1/2.
    const QString here = path + QLatin1Char('/') + QString::number(a->id());
    if (!sameObject(a.data(), b.data(), where, here))
        return false;
    const QList<BaseNodePtr> ca = a->childNodes(), cb = b->childNodes();
    // Equal sizes are needed before the loop, which indexes both lists with the same i.
    if (ca.size() != cb.size()) {
        where = here + QStringLiteral(": child count");
        return false;
    }
    for (int i = 0; i < ca.size(); ++i) {
        if (!sameTree(ca.at(i), cb.at(i), where, here))
            return false;
    }
    return true;
}

} // namespace NodeFixtures
