#include "shared/zdltree.h"

#include "shared/commandnode.h"
#include "shared/conditionalnode.h"
#include "shared/eventnode.h"
#include "shared/macrocommandnode.h"

#include "shared/boundedread.h"

#include <QDebug>
#include <QHash>
#include <QSaveFile>
#include <QUuid>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace Nortavex
{

namespace
{

    // Node records: a marker and a format version, then the node, its fields and its children.
    constexpr quint32 RecordMagic = 0x5a4e5244; // "ZNRD"
    constexpr quint8 RecordVersion = 1;
    // Deeper trees than this are refused when read, from records and from files alike, and so
    // are never written: a tree that could not be read back must not be saved.
    constexpr int MaxDepth = 256;
    constexpr quint32 MaxChildren = 1u << 20;

    using Kind = BaseNode::NodeType;

    bool validKind(int kind)
    {
        return kind >= BaseNode::FileNodeType && kind <= BaseNode::ConditionalNodeType;
    }

    // File ids name files and travel between programs: only UUID text in braces is accepted.
    bool validFileId(const QString& fileId)
    {
        return fileId.size() == 38 && fileId.startsWith(QLatin1Char('{')) && !QUuid(fileId).isNull();
    }

    // ---- node records ------------------------------------------------------------------

    void writeRecordNode(QDataStream& s, const BaseNode& node, bool withChildren)
    {
        s << qint32(node.nodeType()) << node.id() << node.name() << node.enabled() << node.comment()
          << node.emailOnError();
        switch (node.nodeType()) {
        case Kind::FileNodeType: {
            const auto& f = static_cast<const FileNode&>(node);
            s << f.fileId() << f.filename() << f.lastId();
            break;
        }
        case Kind::CommandNodeType: {
            const auto& c = static_cast<const CommandNode&>(node);
            s << c.actionType() << c.actionSubType() << *c.action() << *c.target() << *c.state();
            break;
        }
        case Kind::ConditionalNodeType: {
            const auto& c = static_cast<const ConditionalNode&>(node);
            s << c.actionType() << c.actionSubType() << *c.action() << *c.target();
            break;
        }
        case Kind::EventNodeType: {
            const auto& e = static_cast<const EventNode&>(node);
            s << e.device() << e.eventString() << e.useRegExp() << qint32(e.antiRepeat()) << e.invert()
              << qint32(e.keyMod());
            break;
        }
        case Kind::MacroCommandNodeType:
            s << *static_cast<const MacroCommandNode&>(node).state();
            break;
        default:
            break;
        }
        const QList<BaseNodePtr> children = withChildren ? node.childNodes() : QList<BaseNodePtr>();
        s << quint32(children.size());
        for (const BaseNodePtr& child : children)
            writeRecordNode(s, *child, true);
    }

    template <typename T> bool readStreamed(QDataStream& s, T& into)
    {
        s >> into;
        return BoundedRead::ok(s);
    }

    BaseNodePtr readRecordNode(QDataStream& s, int parentKind, int depth, quint64& budget)
    {
        using namespace BoundedRead;
        if (depth > MaxDepth || budget == 0) {
            fail(s);
            return BaseNodePtr();
        }
        --budget;
        qint32 kind = 0;
        if (!readNumber(s, kind) || !validKind(kind)
            || (parentKind != Kind::RootNodeType && !ZDLTree::mayContain(parentKind, kind))) {
            fail(s);
            return BaseNodePtr();
        }
        quint64 id = 0;
        QString name, comment;
        bool enabled = true, emailOnError = false;
        if (!readNumber(s, id) || !readString(s, name) || !readBool(s, enabled) || !readString(s, comment)
            || !readBool(s, emailOnError))
            return BaseNodePtr();
        BaseNodePtr node = BaseNode::create(kind);
        node->setId(id);
        node->setName(name);
        node->setEnabled(enabled);
        node->setComment(comment);
        node->setEmailOnError(emailOnError);
        switch (kind) {
        case Kind::FileNodeType: {
            QString fileId, filename;
            quint64 lastId = 0;
            if (!readString(s, fileId) || !readString(s, filename) || !readNumber(s, lastId))
                return BaseNodePtr();
            if (!fileId.isEmpty() && !validFileId(fileId)) {
                fail(s);
                return BaseNodePtr();
            }
            auto f = node.staticCast<FileNode>();
            f->setFileId(fileId);
            f->setFilename(filename);
            f->setLastId(qMin(lastId, FileNode::MaxNodeId));
            break;
        }
        case Kind::CommandNodeType: {
            auto c = node.staticCast<CommandNode>();
            qint64 type = 0, subType = 0;
            if (!readNumber(s, type) || !readNumber(s, subType) || !readStreamed(s, *c->action())
                || !readStreamed(s, *c->target()) || !readStreamed(s, *c->state()))
                return BaseNodePtr();
            c->setActionType(type);
            c->setActionSubType(subType);
            break;
        }
        case Kind::ConditionalNodeType: {
            auto c = node.staticCast<ConditionalNode>();
            qint64 type = 0, subType = 0;
            if (!readNumber(s, type) || !readNumber(s, subType) || !readStreamed(s, *c->action())
                || !readStreamed(s, *c->target()))
                return BaseNodePtr();
            c->setActionType(type);
            c->setActionSubType(subType);
            break;
        }
        case Kind::EventNodeType: {
            auto e = node.staticCast<EventNode>();
            qint64 device = 0;
            QString eventString;
            bool useRegExp = false, invert = false;
            qint32 antiRepeat = 0, keyMod = 0;
            if (!readNumber(s, device) || !readString(s, eventString) || !readBool(s, useRegExp)
                || !readNumber(s, antiRepeat) || !readBool(s, invert) || !readNumber(s, keyMod))
                return BaseNodePtr();
            e->setDevice(device);
            e->setEventString(eventString);
            e->setUseRegExp(useRegExp);
            e->setAntiRepeat(antiRepeat);
            e->setInvert(invert);
            e->setKeyMod(keyMod);
            break;
        }
        case Kind::MacroCommandNodeType:
            if (!readStreamed(s, *node.staticCast<MacroCommandNode>()->state()))
                return BaseNodePtr();
            break;
        default:
            break;
        }
        quint32 count = 0;
        if (!readNumber(s, count))
            return BaseNodePtr();
        if (count > MaxChildren) {
            fail(s);
            return BaseNodePtr();
        }
        // No reservation by the count: every child must be read before it takes memory.
        for (quint32 i = 0; i < count; ++i) {
            BaseNodePtr child = readRecordNode(s, kind, depth + 1, budget);
            if (!child)
                return BaseNodePtr();
            BaseNode::addChild(node, child);
        }
        return node;
    }

    void dropRest(QDataStream& s)
    {
        BoundedRead::fail(s);
        if (QIODevice* d = s.device()) {
            if (d->isSequential())
                d->readAll();
            else
                d->seek(d->size());
        }
    }

    // ---- .zdl files -----------------------------------------------------------------------

    const QString Utf16Encoding = QStringLiteral("utf16");

    // Texts XML 1.0 cannot carry as they are (control characters, lone surrogates) and carriage
    // returns (which a reader folds into line feeds) are stored as base64 of their UTF-16.
    bool xmlSafe(const QString& text)
    {
        const int n = text.size();
        for (int i = 0; i < n; ++i) {
            const ushort u = text.at(i).unicode();
            if (u < 0x20 && u != '\t' && u != '\n')
                return false;
            if (u == 0xfffe || u == 0xffff)
                return false;
            if (QChar::isHighSurrogate(u)) {
                if (i + 1 >= n || !QChar::isLowSurrogate(text.at(i + 1).unicode()))
                    return false;
                ++i;
            } else if (QChar::isLowSurrogate(u)) {
                return false;
            }
        }
        return true;
    }

    void writeText(QXmlStreamWriter& w, const QString& element, const QString& text)
    {
        if (text.isEmpty())
            return;
        if (xmlSafe(text)) {
            w.writeTextElement(element, text);
            return;
        }
        QByteArray raw;
        raw.reserve(text.size() * 2);
        for (const QChar c : text) {
            raw.append(char(c.unicode() >> 8));
            raw.append(char(c.unicode() & 0xff));
        }
        w.writeStartElement(element);
        w.writeAttribute(QStringLiteral("enc"), Utf16Encoding);
        w.writeCharacters(QString::fromLatin1(raw.toBase64()));
        w.writeEndElement();
    }

    QString boolText(bool b)
    {
        return b ? QStringLiteral("1") : QStringLiteral("0");
    }

    void writeFileNode(QXmlStreamWriter& w, const BaseNode& node)
    {
        w.writeStartElement(QStringLiteral("node"));
        w.writeAttribute(QStringLiteral("kind"), QString::number(node.nodeType()));
        w.writeAttribute(QStringLiteral("id"), QString::number(node.id()));
        w.writeAttribute(QStringLiteral("enabled"), boolText(node.enabled()));
        w.writeAttribute(QStringLiteral("emailOnError"), boolText(node.emailOnError()));
        switch (node.nodeType()) {
        case Kind::FileNodeType: {
            const auto& f = static_cast<const FileNode&>(node);
            w.writeAttribute(QStringLiteral("fileId"), f.fileId());
            w.writeAttribute(QStringLiteral("lastId"), QString::number(f.lastId()));
            break;
        }
        case Kind::CommandNodeType:
        case Kind::ConditionalNodeType: {
            const bool command = node.nodeType() == Kind::CommandNodeType;
            const qint64 type = command ? static_cast<const CommandNode&>(node).actionType()
                                        : static_cast<const ConditionalNode&>(node).actionType();
            const qint64 subType = command ? static_cast<const CommandNode&>(node).actionSubType()
                                           : static_cast<const ConditionalNode&>(node).actionSubType();
            w.writeAttribute(QStringLiteral("actionType"), QString::number(type));
            w.writeAttribute(QStringLiteral("actionSubType"), QString::number(subType));
            break;
        }
        case Kind::EventNodeType: {
            const auto& e = static_cast<const EventNode&>(node);
            w.writeAttribute(QStringLiteral("device"), QString::number(e.device()));
            w.writeAttribute(QStringLiteral("useRegExp"), boolText(e.useRegExp()));
            w.writeAttribute(QStringLiteral("antiRepeat"), QString::number(e.antiRepeat()));
            w.writeAttribute(QStringLiteral("invert"), boolText(e.invert()));
            w.writeAttribute(QStringLiteral("keyMod"), QString::number(e.keyMod()));
            break;
        }
        default:
            break;
        }
        writeText(w, QStringLiteral("name"), node.name());
        writeText(w, QStringLiteral("comment"), node.comment());

        const NodeState* state = nullptr;
        const Action* action = nullptr;
        const Target* target = nullptr;
        if (node.nodeType() == Kind::CommandNodeType) {
            const auto& c = static_cast<const CommandNode&>(node);
            state = c.state();
            action = c.action();
            target = c.target();
        } else if (node.nodeType() == Kind::ConditionalNodeType) {
            const auto& c = static_cast<const ConditionalNode&>(node);
            action = c.action();
            target = c.target();
        } else if (node.nodeType() == Kind::MacroCommandNodeType) {
            state = static_cast<const MacroCommandNode&>(node).state();
        } else if (node.nodeType() == Kind::EventNodeType) {
            writeText(w, QStringLiteral("eventString"), static_cast<const EventNode&>(node).eventString());
        }
        if (state) {
            w.writeStartElement(QStringLiteral("state"));
            w.writeAttribute(QStringLiteral("count"), QString::number(state->count()));
            w.writeAttribute(QStringLiteral("begin"), QString::number(state->begin()));
            w.writeAttribute(QStringLiteral("invert"), boolText(state->invert()));
            w.writeEndElement();
        }
        if (action) {
            w.writeStartElement(QStringLiteral("action"));
            w.writeAttribute(QStringLiteral("lValue1"), QString::number(action->lValue1()));
            w.writeAttribute(QStringLiteral("lValue2"), QString::number(action->lValue2()));
            w.writeAttribute(QStringLiteral("lValue3"), QString::number(action->lValue3()));
            for (const char* field : { "sValue1", "sValue2", "sValue3", "iValue1", "iValue2", "iValue3",
                     "bValue1", "bValue2", "bValue3", "fileGUID1", "fileGUID2", "fileGUID3" })
                writeText(w, QLatin1String(field), action->property(field).toString());
            w.writeEndElement();
        }
        if (target) {
            w.writeStartElement(QStringLiteral("target"));
            w.writeAttribute(QStringLiteral("matchBy"), QString::number(target->matchBy()));
            w.writeAttribute(QStringLiteral("matchNum"), QString::number(target->matchNum()));
            w.writeAttribute(QStringLiteral("matchHidden"), boolText(target->matchHidden()));
            w.writeAttribute(QStringLiteral("oneMatch"), boolText(target->oneMatch()));
            w.writeAttribute(QStringLiteral("subMatch"), boolText(target->subMatch()));
            w.writeAttribute(QStringLiteral("topmost"), boolText(target->topmost()));
            w.writeAttribute(QStringLiteral("useVar"), boolText(target->useVar()));
            for (const char* field :
                { "name", "className", "childName", "childClassName", "executable", "session" })
                writeText(w, QLatin1String(field), target->property(field).toString());
            w.writeEndElement();
        }
        for (const BaseNodePtr& child : node.childNodes())
            writeFileNode(w, *child);
        w.writeEndElement();
    }

    // Reads one .zdl node element after its start tag; null when anything is off.
    class ZdlReader
    {
    public:
        explicit ZdlReader(QXmlStreamReader& r)
            : m_r(r)
        {
        }

        BaseNodePtr readNode(int parentKind, int depth)
        {
            if (depth > MaxDepth)
                return fail("nesting too deep");
            bool ok = false;
            const int kind = attribute("kind").toInt(&ok);
            if (!ok || !validKind(kind))
                return fail("unknown node kind");
            if (parentKind == Kind::RootNodeType ? kind != Kind::FileNodeType
                                                 : !ZDLTree::mayContain(parentKind, kind))
                return fail("node kind not allowed here");
            BaseNodePtr node = BaseNode::create(kind);
            quint64 id = 0;
            bool enabled = true, emailOnError = false;
            if (!number("id", id, FileNode::MaxNodeId) || !flag("enabled", enabled)
                || !flag("emailOnError", emailOnError))
                return fail("bad node attribute");
            node->setId(id);
            node->setEnabled(enabled);
            node->setEmailOnError(emailOnError);
            if (!readKindAttributes(*node))
                return BaseNodePtr();

            while (m_r.readNextStartElement()) {
                const QStringRef element = m_r.name();
                QString text;
                if (element == QLatin1String("node")) {
                    BaseNodePtr child = readNode(kind, depth + 1);
                    if (!child)
                        return BaseNodePtr();
                    BaseNode::addChild(node, child);
                } else if (element == QLatin1String("name")) {
                    if (!readText(text))
                        return BaseNodePtr();
                    node->setName(text);
                } else if (element == QLatin1String("comment")) {
                    if (!readText(text))
                        return BaseNodePtr();
                    node->setComment(text);
                } else if (element == QLatin1String("eventString") && kind == Kind::EventNodeType) {
                    if (!readText(text))
                        return BaseNodePtr();
                    node.staticCast<EventNode>()->setEventString(text);
                } else if (element == QLatin1String("state")
                    && (kind == Kind::CommandNodeType || kind == Kind::MacroCommandNodeType)) {
                    NodeState* state = kind == Kind::CommandNodeType
                        ? node.staticCast<CommandNode>()->state()
                        : node.staticCast<MacroCommandNode>()->state();
                    if (!readState(*state))
                        return BaseNodePtr();
                } else if (element == QLatin1String("action")
                    && (kind == Kind::CommandNodeType || kind == Kind::ConditionalNodeType)) {
                    Action* action = kind == Kind::CommandNodeType
                        ? node.staticCast<CommandNode>()->action()
                        : node.staticCast<ConditionalNode>()->action();
                    if (!readAction(*action))
                        return BaseNodePtr();
                } else if (element == QLatin1String("target")
                    && (kind == Kind::CommandNodeType || kind == Kind::ConditionalNodeType)) {
                    Target* target = kind == Kind::CommandNodeType
                        ? node.staticCast<CommandNode>()->target()
                        : node.staticCast<ConditionalNode>()->target();
                    if (!readTarget(*target))
                        return BaseNodePtr();
                } else {
                    return fail("unexpected element");
                }
            }
            if (m_r.hasError())
                return fail("XML error");
            return node;
        }

        QString error() const { return m_error; }

    private:
        BaseNodePtr fail(const char* why)
        {
            if (m_error.isEmpty())
                m_error = QString::fromLatin1(why);
            return BaseNodePtr();
        }

        QString attribute(const char* name) const
        {
            return m_r.attributes().value(QLatin1String(name)).toString();
        }

        bool has(const char* name) const { return m_r.attributes().hasAttribute(QLatin1String(name)); }

        bool flag(const char* name, bool& out)
        {
            if (!has(name))
                return true;
            const QString v = attribute(name);
            if (v == QLatin1String("1") || v == QLatin1String("true"))
                out = true;
            else if (v == QLatin1String("0") || v == QLatin1String("false"))
                out = false;
            else
                return false;
            return true;
        }

        bool number(const char* name, quint64& out, quint64 max = ~quint64(0))
        {
            if (!has(name))
                return true;
            bool ok = false;
            const quint64 v = attribute(name).toULongLong(&ok);
            if (!ok || v > max)
                return false;
            out = v;
            return true;
        }

        bool signedNumber(const char* name, qint64& out)
        {
            if (!has(name))
                return true;
            bool ok = false;
            const qint64 v = attribute(name).toLongLong(&ok);
            if (!ok)
                return false;
            out = v;
            return true;
        }

        bool intNumber(const char* name, int& out)
        {
            if (!has(name))
                return true;
            bool ok = false;
            const int v = attribute(name).toInt(&ok);
            if (!ok)
                return false;
            out = v;
            return true;
        }

        bool readKindAttributes(BaseNode& node)
        {
            switch (node.nodeType()) {
            case Kind::FileNodeType: {
                auto& f = static_cast<FileNode&>(node);
                const QString fileId = attribute("fileId");
                quint64 lastId = 0;
                if (!validFileId(fileId)) {
                    fail("file id is not a braced UUID");
                    return false;
                }
                if (!number("lastId", lastId, FileNode::MaxNodeId)) {
                    fail("bad last id");
                    return false;
                }
                f.setFileId(fileId);
                f.setLastId(lastId);
                return true;
            }
            case Kind::CommandNodeType:
            case Kind::ConditionalNodeType: {
                qint64 type = 0, subType = 0;
                if (!signedNumber("actionType", type) || !signedNumber("actionSubType", subType)) {
                    fail("bad action type");
                    return false;
                }
                if (node.nodeType() == Kind::CommandNodeType) {
                    static_cast<CommandNode&>(node).setActionType(type);
                    static_cast<CommandNode&>(node).setActionSubType(subType);
                } else {
                    static_cast<ConditionalNode&>(node).setActionType(type);
                    static_cast<ConditionalNode&>(node).setActionSubType(subType);
                }
                return true;
            }
            case Kind::EventNodeType: {
                auto& e = static_cast<EventNode&>(node);
                qint64 device = 0;
                bool useRegExp = false, invert = false;
                int antiRepeat = 0, keyMod = 0;
                if (!signedNumber("device", device) || !flag("useRegExp", useRegExp)
                    || !flag("invert", invert) || !intNumber("antiRepeat", antiRepeat)
                    || !intNumber("keyMod", keyMod)) {
                    fail("bad event attribute");
                    return false;
                }
                e.setDevice(device);
                e.setUseRegExp(useRegExp);
                e.setInvert(invert);
                e.setAntiRepeat(antiRepeat);
                e.setKeyMod(keyMod);
                return true;
            }
            default:
                return true;
            }
        }

        bool readText(QString& out)
        {
            const QString enc = attribute("enc");
            const QString text = m_r.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
            if (m_r.hasError()) {
                fail("bad text element");
                return false;
            }
            if (enc.isEmpty()) {
                out = text;
                return true;
            }
            if (enc != Utf16Encoding) {
                fail("unknown text encoding");
                return false;
            }
            const QByteArray raw = QByteArray::fromBase64(text.toLatin1());
            if (raw.size() % 2) {
                fail("bad encoded text");
                return false;
            }
            QString decoded(raw.size() / 2, Qt::Uninitialized);
            const uchar* p = reinterpret_cast<const uchar*>(raw.constData());
            for (int i = 0; i < decoded.size(); ++i, p += 2)
                decoded[i] = QChar(ushort((p[0] << 8) | p[1]));
            out = decoded;
            return true;
        }

        bool readState(NodeState& state)
        {
            int count = state.count(), begin = state.begin();
            bool invert = state.invert();
            if (!intNumber("count", count) || !intNumber("begin", begin) || !flag("invert", invert)) {
                fail("bad state attribute");
                return false;
            }
            state.setCount(count);
            state.setBegin(begin);
            state.setInvert(invert);
            return noChildren();
        }

        bool readAction(Action& action)
        {
            quint64 l[3] = { 0, 0, 0 };
            if (!number("lValue1", l[0]) || !number("lValue2", l[1]) || !number("lValue3", l[2])) {
                fail("bad action attribute");
                return false;
            }
            action.setlValue1(l[0]);
            action.setlValue2(l[1]);
            action.setlValue3(l[2]);
            static const QStringList fields { QStringLiteral("sValue1"), QStringLiteral("sValue2"),
                QStringLiteral("sValue3"), QStringLiteral("iValue1"), QStringLiteral("iValue2"),
                QStringLiteral("iValue3"), QStringLiteral("bValue1"), QStringLiteral("bValue2"),
                QStringLiteral("bValue3"), QStringLiteral("fileGUID1"), QStringLiteral("fileGUID2"),
                QStringLiteral("fileGUID3") };
            return readTextFields(action, fields);
        }

        bool readTarget(Target& target)
        {
            int matchBy = 0, matchNum = 0;
            bool flags[5] = {};
            if (!intNumber("matchBy", matchBy) || !intNumber("matchNum", matchNum)
                || !flag("matchHidden", flags[0]) || !flag("oneMatch", flags[1])
                || !flag("subMatch", flags[2]) || !flag("topmost", flags[3]) || !flag("useVar", flags[4])) {
                fail("bad target attribute");
                return false;
            }
            target.setMatchBy(matchBy);
            target.setMatchNum(matchNum);
            target.setMatchHidden(flags[0]);
            target.setOneMatch(flags[1]);
            target.setSubMatch(flags[2]);
            target.setTopmost(flags[3]);
            target.setUseVar(flags[4]);
            static const QStringList fields { QStringLiteral("name"), QStringLiteral("className"),
                QStringLiteral("childName"), QStringLiteral("childClassName"), QStringLiteral("executable"),
                QStringLiteral("session") };
            return readTextFields(target, fields);
        }

        bool readTextFields(QObject& object, const QStringList& fields)
        {
            while (m_r.readNextStartElement()) {
                const QString element = m_r.name().toString();
                QString text;
                if (!fields.contains(element)) {
                    fail("unexpected element");
                    return false;
                }
                if (!readText(text))
                    return false;
                object.setProperty(element.toLatin1().constData(), text);
            }
            return !m_r.hasError();
        }

        bool noChildren()
        {
            if (m_r.readNextStartElement()) {
                fail("unexpected element");
                return false;
            }
            return !m_r.hasError();
        }

        QXmlStreamReader& m_r;
        QString m_error;
    };

    // Levels below `node` (0 for a leaf), counted without recursion.
    int depthBelow(const BaseNodePtr& node)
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

} // namespace

ZDLTree::ZDLTree(QObject* parent)
    : QObject(parent)
    , m_root(BaseNode::create(BaseNode::RootNodeType))
{
}

ZDLTree::~ZDLTree() = default;

QList<FileNodePtr> ZDLTree::files() const
{
    QList<FileNodePtr> result;
    for (const BaseNodePtr& child : m_root->childNodes())
        result.append(child.staticCast<FileNode>());
    return result;
}

FileNodePtr ZDLTree::file(const QString& fileId) const
{
    for (const BaseNodePtr& child : m_root->childNodes()) {
        if (child->fileId() == fileId)
            return child.staticCast<FileNode>();
    }
    return FileNodePtr();
}

bool ZDLTree::addFile(FileNodePtr file)
{
    if (!file || file->fileId().isEmpty() || this->file(file->fileId())) {
        qDebug() << "ZDLTree::addFile / refused: no file, no file id or already open";
        return false;
    }
    file->updateLastId();
    return BaseNode::addChild(m_root, file);
}

bool ZDLTree::removeFile(const QString& fileId)
{
    const FileNodePtr f = file(fileId);
    if (!f)
        return false;
    f->detach();
    setUnSaved(fileId, false);
    return true;
}

quint64 ZDLTree::nextId(const QString& fileId)
{
    const FileNodePtr f = file(fileId);
    return f ? f->allocateId() : 0;
}

bool ZDLTree::assignNewIds(FileNodePtr file, BaseNodePtr subtree)
{
    if (!file || !subtree)
        return false;
    bool ok = true;
    walk(subtree, [&](const BaseNodePtr& n) {
        const quint64 id = file->allocateId();
        if (id == 0)
            ok = false;
        else
            n->setId(id);
        return ok;
    });
    return ok;
}

void ZDLTree::setUnSaved(const QString& fileId, bool unSaved)
{
    const bool before = this->unSaved();
    if (unSaved)
        m_unSaved.insert(fileId);
    else
        m_unSaved.remove(fileId);
    if (before != this->unSaved())
        emit unSavedChanged(this->unSaved());
}

BaseNodePtr ZDLTree::find(const QString& fileId, quint64 id) const
{
    const FileNodePtr f = file(fileId);
    BaseNodePtr found;
    if (f) {
        walk(f, [&](const BaseNodePtr& n) {
            if (n->id() == id)
                found = n;
            return !found;
        });
    }
    return found;
}

BaseNodePtr ZDLTree::lookup(void* internalPointer) const
{
    BaseNodePtr found;
    if (internalPointer) {
        walk(m_root, [&](const BaseNodePtr& n) {
            if (n.data() == internalPointer)
                found = n;
            return !found;
        });
    }
    return found;
}

void ZDLTree::visit(std::function<bool(BaseNodePtr)> visitor, BaseNodePtr start) const
{
    if (!visitor)
        return;
    if (start) {
        walk(start, visitor);
        return;
    }
    bool goOn = true;
    for (const BaseNodePtr& f : m_root->childNodes()) {
        walk(f, [&](const BaseNodePtr& n) { return goOn = visitor(n); });
        if (!goOn)
            return;
    }
}

QString ZDLTree::getFileId(BaseNodePtr node)
{
    return node ? node->fileId() : QString();
}

QString ZDLTree::pathName(BaseNodePtr node) const
{
    QStringList names;
    for (BaseNodePtr n = node; n && n->nodeType() != BaseNode::RootNodeType; n = n->parent())
        names.prepend(n->name());
    return names.join(QLatin1Char('/'));
}

bool ZDLTree::mayContain(int parentKind, int childKind)
{
    switch (parentKind) {
    case BaseNode::RootNodeType:
        return childKind == BaseNode::FileNodeType;
    case BaseNode::FileNodeType:
    case BaseNode::GroupNodeType:
        return childKind == BaseNode::GroupNodeType || childKind == BaseNode::MacroCommandNodeType
            || childKind == BaseNode::CommandNodeType || childKind == BaseNode::ConditionalNodeType;
    case BaseNode::MacroCommandNodeType:
        return childKind == BaseNode::EventNodeType || childKind == BaseNode::MacroEventNodeType
            || childKind == BaseNode::CommandNodeType || childKind == BaseNode::ConditionalNodeType
            || childKind == BaseNode::MacroCommandNodeType;
    case BaseNode::MacroEventNodeType:
        return childKind == BaseNode::EventNodeType;
    case BaseNode::ConditionalNodeType:
        return childKind == BaseNode::CommandNodeType || childKind == BaseNode::ConditionalNodeType
            || childKind == BaseNode::MacroCommandNodeType;
    default:
        return false;
    }
}

bool ZDLTree::allowed(AttachMode& mode, BaseNodePtr target, int kind)
{
    if (!target)
        return false;
    const BaseNodePtr parent = target->parent();
    switch (mode) {
    case Into:
        if (mayContain(target->nodeType(), kind))
            return true;
        if (parent && mayContain(parent->nodeType(), kind)) {
            mode = After;
            return true;
        }
        return false;
    case Before:
    case After:
        return parent && mayContain(parent->nodeType(), kind);
    default:
        return false;
    }
}

bool ZDLTree::allowedAsChildOrSibling(BaseNodePtr node, int kind)
{
    if (!node)
        return false;
    const BaseNodePtr parent = node->parent();
    return mayContain(node->nodeType(), kind) || (parent && mayContain(parent->nodeType(), kind));
}

void ZDLTree::serialize(QDataStream& stream, BaseNodePtr node, bool withChildren)
{
    if (!node || !validKind(node->nodeType())) {
        qDebug() << "ZDLTree::serialize / no node or the invisible root: nothing written";
        return;
    }
    if (withChildren && depthBelow(node) > MaxDepth) {
        qDebug() << "ZDLTree::serialize / tree nested too deeply: nothing written";
        return;
    }
    stream << RecordMagic << RecordVersion;
    writeRecordNode(stream, *node, withChildren);
}

BaseNodePtr ZDLTree::deserialize(QDataStream& stream)
{
    if (stream.status() != QDataStream::Ok || stream.atEnd()) {
        dropRest(stream);
        return BaseNodePtr();
    }
    quint32 magic = 0;
    quint8 version = 0;
    stream >> magic >> version;
    BaseNodePtr node;
    if (BoundedRead::ok(stream) && magic == RecordMagic && version == RecordVersion) {
        quint64 budget = quint64(1) << 22; // nodes in one record
        node = readRecordNode(stream, BaseNode::RootNodeType, 0, budget);
    }
    if (!node || !BoundedRead::ok(stream)) {
        qDebug() << "ZDLTree::deserialize / not a valid node record";
        dropRest(stream);
        return BaseNodePtr();
    }
    return node;
}

BaseNodePtr ZDLTree::open(QIODevice& device, const QString& path)
{
    if (!device.isOpen() || !device.isReadable()) {
        qDebug() << "ZDLTree::open / file not readable:" << path;
        return BaseNodePtr();
    }
    QXmlStreamReader r(&device);
    BaseNodePtr node;
    QString error;
    if (!r.readNextStartElement() || r.name() != QLatin1String("zdl")) {
        error = QStringLiteral("not a ZDL document");
    } else {
        bool ok = false;
        const int version = r.attributes().value(QLatin1String("version")).toInt(&ok);
        if (!ok || version < 1 || version > FileFormatVersion) {
            error = QStringLiteral("unknown format version");
        } else if (!r.readNextStartElement() || r.name() != QLatin1String("node")) {
            error = QStringLiteral("no file node");
        } else {
            ZdlReader reader(r);
            node = reader.readNode(BaseNode::RootNodeType, 0);
            error = reader.error();
            // Exactly one file node, then the end of the document.
            if (node && r.readNextStartElement()) {
                node.reset();
                error = QStringLiteral("more than one file node");
            }
            while (node && !r.atEnd())
                r.readNext();
            if (node && r.hasError()) {
                node.reset();
                error = QStringLiteral("XML error");
            }
        }
    }
    if (node) {
        // A node id twice in one file would make nodes unaddressable.
        QSet<quint64> ids;
        walk(node, [&](const BaseNodePtr& n) {
            if (n->id() != 0 && n->nodeType() != BaseNode::FileNodeType) {
                if (ids.contains(n->id())) {
                    node.reset();
                    error = QStringLiteral("node id used twice");
                    return false;
                }
                ids.insert(n->id());
            }
            return true;
        });
    }
    FileNodePtr file = node.staticCast<FileNode>();
    if (file) {
        file->setFilename(path);
        if (!addFile(file)) {
            file.reset();
            error = QStringLiteral("file already open");
        }
    }
    if (!file) {
        qDebug() << "ZDLTree::open /" << path << ":" << error << r.errorString();
        return BaseNodePtr();
    }
    return file;
}

bool ZDLTree::write(QIODevice& device, BaseNodePtr fileNode)
{
    if (!fileNode || fileNode->nodeType() != BaseNode::FileNodeType) {
        qDebug() << "ZDLTree::write / not a file node";
        return false;
    }
    if (depthBelow(fileNode) > MaxDepth) {
        qDebug() << "ZDLTree::write / tree nested too deeply to be read back";
        return false;
    }
    QXmlStreamWriter w(&device);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(1);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("zdl"));
    w.writeAttribute(QStringLiteral("version"), QString::number(FileFormatVersion));
    writeFileNode(w, *fileNode);
    w.writeEndElement();
    w.writeEndDocument();
    if (w.hasError()) {
        qDebug() << "ZDLTree::write / could not write";
        return false;
    }
    return true;
}

bool ZDLTree::save(const QString& path, BaseNodePtr fileNode)
{
    if (!fileNode || fileNode->nodeType() != BaseNode::FileNodeType) {
        qDebug() << "ZDLTree::save / not a file node";
        return false;
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        qDebug() << "ZDLTree::save / cannot open" << path << f.errorString();
        return false;
    }
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!write(f, fileNode)) {
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) {
        qDebug() << "ZDLTree::save / cannot write" << path << f.errorString();
        return false;
    }
    return true;
}

} // namespace Nortavex
