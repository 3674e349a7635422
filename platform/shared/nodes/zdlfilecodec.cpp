#include "shared/zdlfilecodec.h"

#include "shared/commandnode.h"
#include "shared/conditionalnode.h"
#include "shared/eventnode.h"
#include "shared/filenode.h"
#include "shared/macrocommandnode.h"
#include "shared/zdltree.h"

#include "treerules.h"

#include <QSet>
#include <QVariant>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cstring>
#include <new>

namespace Nortavex
{

namespace
{

    using namespace TreeRules;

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
            const ActionNode* a = ActionNode::of(&node);
            w.writeAttribute(QStringLiteral("actionType"), QString::number(a->actionType()));
            w.writeAttribute(QStringLiteral("actionSubType"), QString::number(a->actionSubType()));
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
        if (const ActionNode* a = ActionNode::of(&node)) {
            action = a->action();
            target = a->target();
        }
        if (node.nodeType() == Kind::CommandNodeType) {
            state = static_cast<const CommandNode&>(node).state();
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
        ZdlReader(QXmlStreamReader& r, const ZdlLimits& limits)
            : m_r(r)
            , m_limits(limits)
        {
        }

        BaseNodePtr readNode(int parentKind, int depth)
        {
            if (depth > MaxDepth)
                return fail("nesting too deep");
            // Counted before the node exists: a file over the limit stops here, not at the end.
            if (++m_nodes > m_limits.maxNodes)
                return fail("more nodes than may be held");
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
                } else if (element == QLatin1String("action") && ActionNode::of(node.data())) {
                    if (!readAction(*ActionNode::of(node.data())->action()))
                        return BaseNodePtr();
                } else if (element == QLatin1String("target") && ActionNode::of(node.data())) {
                    if (!readTarget(*ActionNode::of(node.data())->target()))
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
                ActionNode::of(&node)->setActionType(type);
                ActionNode::of(&node)->setActionSubType(subType);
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
                if (text.size() > m_limits.maxTextLength) {
                    fail("text longer than allowed");
                    return false;
                }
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
            if (raw.size() / 2 > m_limits.maxTextLength) {
                fail("text longer than allowed");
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
        const ZdlLimits& m_limits;
        quint64 m_nodes = 0;
        QString m_error;
    };

    // At most `max` bytes of `device`; false when it holds more. The size of a file is asked
    // first, so that an oversized one is refused without reading it.
    bool readBounded(QIODevice& device, qint64 max, QByteArray& out)
    {
        if (!device.isSequential()) {
            if (device.size() - device.pos() > max)
                return false;
            out = device.readAll();
            return out.size() <= max;
        }
        char chunk[64 * 1024];
        for (;;) {
            const qint64 n = device.read(chunk, sizeof chunk);
            if (n <= 0)
                return true;
            if (out.size() + n > max)
                return false;
            out.append(chunk, int(n));
        }
    }

    // Qt's reader compares each attribute of a tag with every other one, so a tag with very many
    // attributes costs the square of their count. Counting them on the raw bytes first keeps
    // reading linear in the file's size. Document type declarations are refused: the writer
    // never makes one, and the entities they declare could bring tags this count cannot see.
    bool scanTags(const QByteArray& bytes, int maxAttributes, QString& error)
    {
        // The count reads bytes as ASCII-compatible text, as the writer makes them (UTF-8).
        if (bytes.startsWith("\xfe\xff") || bytes.startsWith("\xff\xfe") || bytes.left(4).contains('\0')) {
            error = QStringLiteral("is not UTF-8 text");
            return false;
        }
        const char* p = bytes.constData();
        const char* const end = p + bytes.size();
        auto skipPast = [&](const char* from, const char* marker) -> const char* {
            const int at = bytes.indexOf(marker, int(from - bytes.constData()));
            return at < 0 ? end : bytes.constData() + at + int(std::strlen(marker));
        };
        while (p < end) {
            p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
            if (!p)
                return true;
            ++p;
            if (p == end)
                return true;
            if (*p == '?') {
                p = skipPast(p, "?>");
            } else if (*p == '!') {
                if (end - p >= 3 && p[1] == '-' && p[2] == '-') {
                    p = skipPast(p + 3, "-->");
                } else if (end - p >= 8 && std::memcmp(p, "![CDATA[", 8) == 0) {
                    p = skipPast(p + 8, "]]>");
                } else {
                    error = QStringLiteral("has a document type declaration");
                    return false;
                }
            } else if (*p != '/') {
                // A start tag: every attribute has one "=" outside the quoted values.
                int attributes = 0;
                while (p < end && *p != '>') {
                    if (*p == '"' || *p == '\'') {
                        p = static_cast<const char*>(std::memchr(p + 1, *p, size_t(end - p - 1)));
                        if (!p)
                            return true; // unterminated: the reader reports it
                    } else if (*p == '=' && ++attributes > maxAttributes) {
                        error = QStringLiteral("has an element with more than %1 attributes")
                                    .arg(maxAttributes);
                        return false;
                    }
                    ++p;
                }
            }
        }
        return true;
    }

    BaseNodePtr parse(const QByteArray& bytes, const ZdlLimits& limits, QString& error, QString& xmlError)
    {
        QXmlStreamReader r(bytes);
        BaseNodePtr node;
        if (!r.readNextStartElement() || r.name() != QLatin1String("zdl")) {
            error = QStringLiteral("not a ZDL document");
        } else {
            bool ok = false;
            const int version = r.attributes().value(QLatin1String("version")).toInt(&ok);
            if (!ok || version < 1 || version > ZdlFileCodec::FormatVersion) {
                error = QStringLiteral("unknown format version");
            } else if (!r.readNextStartElement() || r.name() != QLatin1String("node")) {
                error = QStringLiteral("no file node");
            } else {
                ZdlReader reader(r, limits);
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
        xmlError = r.errorString();
        return node;
    }

} // namespace

BaseNodePtr ZdlFileCodec::read(QIODevice& device, QString& error, QString& xmlError)
{
    return read(device, ZdlLimits(), error, xmlError);
}

BaseNodePtr ZdlFileCodec::read(QIODevice& device, const ZdlLimits& limits, QString& error, QString& xmlError)
{
    xmlError.clear();
    try {
        QByteArray bytes;
        if (!readBounded(device, limits.maxFileBytes, bytes)) {
            error = QStringLiteral("larger than %1 bytes").arg(limits.maxFileBytes);
            return BaseNodePtr();
        }
        if (!scanTags(bytes, limits.maxAttributes, error))
            return BaseNodePtr();
        return parse(bytes, limits, error, xmlError);
    } catch (const std::bad_alloc&) {
        // One oversized file must not take the program down: it simply fails to load.
        error = QStringLiteral("not enough memory to read it");
        return BaseNodePtr();
    }
}

bool ZdlFileCodec::write(QIODevice& device, const BaseNode& fileNode)
{
    QXmlStreamWriter w(&device);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(1);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("zdl"));
    w.writeAttribute(QStringLiteral("version"), QString::number(FormatVersion));
    writeFileNode(w, fileNode);
    w.writeEndElement();
    w.writeEndDocument();
    return !w.hasError();
}

QString ZdlFileCodec::overLimit(const BaseNode& fileNode, const ZdlLimits& limits)
{
    QString why;
    auto tooLong = [&](const QString& text) {
        if (text.size() <= limits.maxTextLength)
            return false;
        why = QStringLiteral("a text is longer than %1 characters").arg(limits.maxTextLength);
        return true;
    };
    auto anyTooLong = [&](std::initializer_list<QString> texts) {
        for (const QString& text : texts) {
            if (tooLong(text))
                return true;
        }
        return false;
    };
    QList<const BaseNode*> pending { &fileNode };
    while (!pending.isEmpty()) {
        const BaseNode* n = pending.takeLast();
        if (tooLong(n->name()) || tooLong(n->comment()))
            break;
        if (n->nodeType() == Kind::EventNodeType && tooLong(static_cast<const EventNode*>(n)->eventString()))
            break;
        if (const ActionNode* a = ActionNode::of(n)) {
            const Action* x = a->action();
            const Target* t = a->target();
            if (anyTooLong({ x->sValue1(), x->sValue2(), x->sValue3(), x->iValue1(), x->iValue2(),
                    x->iValue3(), x->bValue1(), x->bValue2(), x->bValue3(), x->fileGUID1(), x->fileGUID2(),
                    x->fileGUID3(), t->name(), t->className(), t->childName(), t->childClassName(),
                    t->executable(), t->session() }))
                break;
        }
        for (const BaseNodePtr& child : n->childNodes())
            pending.append(child.data());
    }
    return why;
}

} // namespace Nortavex
