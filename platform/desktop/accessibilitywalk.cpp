#include "accessibilitywalk.h"

#include "accessibilitycalls.h"
#include "accessibilityconnections.h"
#include "accessibilityrules.h"

#include <QSet>

#include <numeric>

// The library's own table of the objects it knows, by bus name and path: a new reference to the
// one object of each, so that controls found by our own calls are the ones its calls use.
extern "C" AtspiAccessible* _atspi_ref_accessible(const char* app, const char* path);

namespace Accessibility
{

namespace
{
    // What each program's own object told of its toolkit; the worker's own.
    QHash<QByteArray, Toolkit> toolkits;

    // One property of the program's own object; false when it did not answer in time (it may still
    // answer later).
    bool applicationProperty(
        DBusConnection* connection, const QByteArray& busName, const char* property, QString* value)
    {
        DBusMessage* message = dbus_message_new_method_call(
            busName.constData(), ATSPI_DBUS_PATH_ROOT, "org.freedesktop.DBus.Properties", "Get");
        if (!message)
            return true;
        const char* interface = "org.a11y.atspi.Application";
        dbus_message_append_args(
            message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
        DBusError error;
        dbus_error_init(&error);
        DBusMessage* reply
            = dbus_connection_send_with_reply_and_block(connection, message, CallTimeoutMs, &error);
        dbus_message_unref(message);
        if (reply) {
            DBusMessageIter iter;
            if (dbus_message_iter_init(reply, &iter))
                *value = readString(&iter);
            dbus_message_unref(reply);
        }
        const bool unanswered = dbus_error_is_set(&error)
            && (dbus_error_has_name(&error, DBUS_ERROR_NO_REPLY)
                || dbus_error_has_name(&error, DBUS_ERROR_TIMEOUT)
                || dbus_error_has_name(&error, DBUS_ERROR_DISCONNECTED));
        dbus_error_free(&error);
        return !unanswered;
    }
} // namespace

QString readString(DBusMessageIter* iter)
{
    if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_VARIANT)
        return QString();
    DBusMessageIter value;
    dbus_message_iter_recurse(iter, &value);
    if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_STRING)
        return QString();
    const char* text = nullptr;
    dbus_message_iter_get_basic(&value, &text);
    return QString::fromUtf8(text).trimmed();
}

bool lost(DBusMessage* reply)
{
    return !reply || dbus_message_is_error(reply, DBUS_ERROR_NO_REPLY)
        || dbus_message_is_error(reply, DBUS_ERROR_DISCONNECTED)
        || dbus_message_is_error(reply, DBUS_ERROR_TIMEOUT)
        || dbus_message_is_error(reply, DBUS_ERROR_SERVICE_UNKNOWN);
}

bool Toolkit::gtk4() const
{
    return name.compare(QLatin1String("GTK"), Qt::CaseInsensitive) == 0
        && version.section(QLatin1Char('.'), 0, 0).toInt() >= 4;
}

// Asked here rather than through the library, which fails on a program's own object that it
// reached through the desktop alone.
Toolkit toolkitOf(const QByteArray& busName, DBusConnection* connection)
{
    auto known = toolkits.constFind(busName);
    if (known != toolkits.constEnd())
        return known.value();
    Toolkit toolkit;
    if (!connection)
        return toolkit;
    // A program that did not answer is not asked again at once: each name would wait for it.
    static QHash<QByteArray, QElapsedTimer> unanswered;
    auto silent = unanswered.find(busName);
    if (silent != unanswered.end() && silent->elapsed() < RetryMs)
        return toolkit;
    if (!applicationProperty(connection, busName, "ToolkitName", &toolkit.name)
        || !applicationProperty(connection, busName, "Version", &toolkit.version)) {
        if (unanswered.size() >= 1024)
            unanswered.clear();
        unanswered[busName].start();
        return Toolkit();
    }
    unanswered.remove(busName);
    // A program just registered may not tell it yet: asked again next time.
    if (toolkit.name.isEmpty())
        return toolkit;
    if (toolkits.size() >= 1024)
        toolkits.clear();
    toolkits.insert(busName, toolkit);
    return toolkit;
}

bool knownGtk4(AtspiAccessible* accessible)
{
    const AtspiObject* object = reinterpret_cast<const AtspiObject*>(accessible);
    if (!object || !object->app || !object->app->bus_name)
        return false;
    return toolkits.value(QByteArray(object->app->bus_name)).gtk4();
}

Toolkit toolkitOf(AtspiAccessible* accessible)
{
    own(accessible);
    const AtspiObject* object = reinterpret_cast<const AtspiObject*>(accessible);
    if (!object || !object->app || !object->app->bus_name)
        return {};
    DBusConnection* connection = object->app->bus ? object->app->bus : atspi_get_a11y_bus();
    return toolkitOf(QByteArray(object->app->bus_name), connection);
}

// Walks the window once. A caller that gave up does not stop it while the program answers: what
// it learns serves the next lookup.
void buildBelow(AtspiAccessible* parent, int parentIndex, int depth, Tree& tree)
{
    if (depth > MaxDepth)
        return;
    const QList<AtspiAccessible*> children = childrenOf(parent);
    for (AtspiAccessible* child : children) {
        if (tree.nodes.size() >= MaxNodes || (Worker::cancelled() && failedCalls > 0))
            break;
        Node node;
        node.accessible = static_cast<AtspiAccessible*>(g_object_ref(child));
        node.name = nameOf(child);
        node.parent = parentIndex;
        tree.nodes << node;
        Bus::instance().sweepDefaultContext();
        buildBelow(child, tree.nodes.size() - 1, depth + 1, tree);
    }
    unrefAll(children);
}

// Walks the window with its calls in flight together: each answer sends the calls it makes
// possible (a list of children asks for their names and child counts, a count above zero asks for
// the children) before the next answer is read, so that a window costs about two round trips per
// level instead of several per control. Roles are asked only by lookups by role. False when the
// bus connection cannot be used this way.
class TreeWalk
{
public:
    explicit TreeWalk(Tree& tree)
        : m_tree(tree)
        , m_connection(atspi_get_a11y_bus())
        , m_timeoutMs(qMax(CallTimeoutMs, callLimitMs.load()))
    {
    }

    ~TreeWalk()
    {
        for (const Call& call : m_calls)
            drop(call);
        for (const Raw& raw : qAsConst(m_raw))
            if (raw.accessible && !raw.kept)
                g_object_unref(raw.accessible);
    }

    bool run(AtspiAccessible* root)
    {
        own(root);
        const AtspiObject* object = reinterpret_cast<const AtspiObject*>(root);
        if (!m_connection || !object->app || !object->app->bus_name || !object->path)
            return false;
        const QByteArray busName(object->app->bus_name);
        // The program's own connection where the library has one: no hop through the bus.
        m_appName = busName;
        m_appConnection = object->app->bus ? object->app->bus : m_connection;
        // Qt's bridge leaves the bulk properties call unanswered, which would cost a time-out; it
        // does not tell its toolkit's name either.
        const Toolkit toolkit = toolkitOf(busName, m_appConnection);
        m_bulk
            = !s_noBulk.contains(busName) && !toolkit.name.isEmpty() && toolkit.name != QLatin1String("Qt");
        m_raw.push_back(Raw { busName, QByteArray(object->path), nullptr, -1, 0 });
        send(0, Call::Children);
        while (!m_calls.empty()) {
            const Call call = m_calls.front();
            m_calls.pop_front();
            receive(call);
            // A caller that gave up stops the walk only where the program does not answer: what
            // it learns otherwise serves the next lookup.
            if (Worker::cancelled() && failedCalls > 0)
                break;
        }
        Bus::instance().sweepDefaultContext();
        emitBelow(0, -1);
        return true;
    }

private:
    struct Raw {
        QByteArray busName;
        QByteArray path;
        AtspiAccessible* accessible;
        int parent;
        int depth;
        QVector<int> children {};
        QString name {};
        bool kept = false;
    };

    struct Call {
        // Properties: the name and child count in one call, where the program offers it.
        enum Kind { Children, Properties, Name };
        DBusPendingCall* pending = nullptr;
        int raw = -1;
        Kind kind = Children;
    };

    void send(int at, Call::Kind kind)
    {
        Call call;
        call.raw = at;
        call.kind = kind;
        const Raw& raw = m_raw.at(at);
        const char* accessibleInterface = "org.a11y.atspi.Accessible";
        const char* property = "Name";
        DBusMessage* message = kind == Call::Children
            ? dbus_message_new_method_call(
                raw.busName.constData(), raw.path.constData(), accessibleInterface, "GetChildren")
            : dbus_message_new_method_call(raw.busName.constData(), raw.path.constData(),
                "org.freedesktop.DBus.Properties", kind == Call::Name ? "Get" : "GetAll");
        if (message && kind == Call::Name)
            dbus_message_append_args(message, DBUS_TYPE_STRING, &accessibleInterface, DBUS_TYPE_STRING,
                &property, DBUS_TYPE_INVALID);
        else if (message && kind == Call::Properties)
            dbus_message_append_args(message, DBUS_TYPE_STRING, &accessibleInterface, DBUS_TYPE_INVALID);
        DBusConnection* connection = raw.busName == m_appName ? m_appConnection : m_connection;
        if (message && !dbus_connection_send_with_reply(connection, message, &call.pending, m_timeoutMs))
            call.pending = nullptr;
        if (message)
            dbus_message_unref(message);
        m_calls.push_back(call);
    }

    static void drop(const Call& call)
    {
        if (!call.pending)
            return;
        dbus_pending_call_cancel(call.pending);
        dbus_pending_call_unref(call.pending);
    }

    void receive(const Call& call)
    {
        DBusMessage* reply = nullptr;
        if (call.pending) {
            dbus_pending_call_block(call.pending);
            reply = dbus_pending_call_steal_reply(call.pending);
            dbus_pending_call_unref(call.pending);
        }
        const int type = reply ? dbus_message_get_type(reply) : DBUS_MESSAGE_TYPE_INVALID;
        if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
            DBusMessageIter iter;
            dbus_message_iter_init(reply, &iter);
            switch (call.kind) {
            case Call::Children:
                readChildren(call.raw, &iter);
                break;
            case Call::Properties:
                readProperties(call.raw, &iter);
                break;
            case Call::Name:
                m_raw[call.raw].name = readString(&iter);
                break;
            }
        } else if (call.kind == Call::Properties && type == DBUS_MESSAGE_TYPE_ERROR && !lost(reply)) {
            // A program that offers no bulk properties: asked one by one from here on.
            m_bulk = false;
            send(call.raw, Call::Name);
            send(call.raw, Call::Children);
        } else {
            // Another program that does not answer it: not asked so again.
            if (call.kind == Call::Properties && dbus_message_is_error(reply, DBUS_ERROR_NO_REPLY)
                && s_noBulk.size() < 1024)
                s_noBulk.insert(m_raw.at(call.raw).busName);
            ++failedCalls;
        }
        if (reply)
            dbus_message_unref(reply);
    }

    void readChildren(int at, DBusMessageIter* iter)
    {
        if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_ARRAY)
            return;
        DBusMessageIter array;
        dbus_message_iter_recurse(iter, &array);
        while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT && m_raw.size() <= MaxNodes) {
            DBusMessageIter item;
            dbus_message_iter_recurse(&array, &item);
            const char* busName = nullptr;
            const char* path = nullptr;
            if (dbus_message_iter_get_arg_type(&item) == DBUS_TYPE_STRING) {
                dbus_message_iter_get_basic(&item, &busName);
                dbus_message_iter_next(&item);
                if (dbus_message_iter_get_arg_type(&item) == DBUS_TYPE_OBJECT_PATH)
                    dbus_message_iter_get_basic(&item, &path);
            }
            dbus_message_iter_next(&array);
            // The null object stands for a child the program could not give.
            if (!busName || !path || !*busName || std::strcmp(path, "/org/a11y/atspi/null") == 0)
                continue;
            AtspiAccessible* accessible = _atspi_ref_accessible(busName, path);
            if (!accessible)
                continue;
            m_raw.push_back(
                Raw { QByteArray(busName), QByteArray(path), accessible, at, m_raw.at(at).depth + 1 });
            const int child = m_raw.size() - 1;
            m_raw[at].children << child;
            if (m_bulk) {
                send(child, Call::Properties);
            } else {
                send(child, Call::Name);
                if (m_raw.at(child).depth <= MaxDepth)
                    send(child, Call::Children);
            }
        }
    }

    void readProperties(int at, DBusMessageIter* iter)
    {
        if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_ARRAY)
            return;
        DBusMessageIter dict;
        dbus_message_iter_recurse(iter, &dict);
        // Asked for the children when the count is not told.
        int count = -1;
        for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
            DBusMessageIter entry;
            dbus_message_iter_recurse(&dict, &entry);
            if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING)
                continue;
            const char* key = nullptr;
            dbus_message_iter_get_basic(&entry, &key);
            dbus_message_iter_next(&entry);
            if (std::strcmp(key, "Name") == 0) {
                m_raw[at].name = readString(&entry);
            } else if (std::strcmp(key, "ChildCount") == 0
                && dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_VARIANT) {
                DBusMessageIter value;
                dbus_message_iter_recurse(&entry, &value);
                if (dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_INT32) {
                    dbus_int32_t n = 0;
                    dbus_message_iter_get_basic(&value, &n);
                    count = n;
                }
            }
        }
        if (count != 0 && m_raw.at(at).depth <= MaxDepth)
            send(at, Call::Children);
    }

    // In tree order, parents before children, as the one-by-one walk gives them.
    void emitBelow(int at, int parentIndex)
    {
        for (int child : qAsConst(m_raw.at(at).children)) {
            if (m_tree.nodes.size() >= MaxNodes)
                return;
            Raw& raw = m_raw[child];
            Node node;
            node.accessible = raw.accessible;
            node.name = raw.name;
            node.parent = parentIndex;
            raw.kept = true;
            m_tree.nodes << node;
            emitBelow(child, m_tree.nodes.size() - 1);
        }
    }

    Tree& m_tree;
    DBusConnection* m_connection;
    DBusConnection* m_appConnection = nullptr;
    QByteArray m_appName;
    int m_timeoutMs;
    bool m_bulk = true;
    QVector<Raw> m_raw;
    std::deque<Call> m_calls;
    // Bus names of programs that leave the bulk call unanswered; the worker's own.
    static QSet<QByteArray> s_noBulk;
};

QSet<QByteArray> TreeWalk::s_noBulk;

Tree buildTree(AtspiAccessible* root)
{
    Tree tree;
    tree.generation = Bus::instance().generation(root);
    tree.age.start();
    if (!TreeWalk(tree).run(root))
        buildBelow(root, -1, 0, tree);
    if (toolkitOf(root).gtk4())
        gtk4Names(tree);
    return tree;
}

// Asks `method` of `interface` of every accessible at once, over each program's own connection
// where it has one, and hands each answer (null when none came) to `read`, in order. `append`
// adds the call's arguments, when it has any.
void askAll(const QVector<AtspiAccessible*>& targets, const char* interface, const char* method,
    const std::function<void(DBusMessage*)>& append, const std::function<void(int, DBusMessage*)>& read)
{
    DBusConnection* bus = atspi_get_a11y_bus();
    const int timeoutMs = qMax(CallTimeoutMs, callLimitMs.load());
    QVector<DBusPendingCall*> calls(targets.size(), nullptr);
    for (int i = 0; i < targets.size(); ++i) {
        own(targets.at(i));
        const AtspiObject* object = reinterpret_cast<const AtspiObject*>(targets.at(i));
        DBusConnection* connection = object->app && object->app->bus ? object->app->bus : bus;
        if (!connection || !object->app || !object->app->bus_name || !object->path)
            continue;
        DBusMessage* message
            = dbus_message_new_method_call(object->app->bus_name, object->path, interface, method);
        if (!message)
            continue;
        if (append)
            append(message);
        if (!dbus_connection_send_with_reply(connection, message, &calls[i], timeoutMs))
            calls[i] = nullptr;
        dbus_message_unref(message);
    }
    for (int i = 0; i < targets.size(); ++i) {
        DBusMessage* reply = nullptr;
        if (calls.at(i)) {
            dbus_pending_call_block(calls.at(i));
            reply = dbus_pending_call_steal_reply(calls.at(i));
            dbus_pending_call_unref(calls.at(i));
        }
        const bool answered = reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
        if (!answered && lost(reply))
            ++failedCalls;
        read(i, answered ? reply : nullptr);
        if (reply)
            dbus_message_unref(reply);
    }
}

// The roles not yet known, asked of the program all together.
void fetchRoles(const Tree& tree, const QVector<int>& which)
{
    QVector<int> unknown;
    QVector<AtspiAccessible*> targets;
    for (int i : which) {
        if (!tree.nodes.at(i).roleKnown) {
            unknown << i;
            targets << tree.nodes.at(i).accessible;
        }
    }
    askAll(targets, "org.a11y.atspi.Accessible", "GetRole", nullptr, [&](int i, DBusMessage* reply) {
        dbus_uint32_t role = 0;
        if (!reply || !dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &role, DBUS_TYPE_INVALID))
            return;
        const Node& node = tree.nodes.at(unknown.at(i));
        node.roleId = AtspiRole(role);
        node.role = takeText(atspi_role_get_name(node.roleId));
        node.roleKnown = true;
    });
}

void fetchRoles(const Tree& tree)
{
    QVector<int> all(tree.nodes.size());
    std::iota(all.begin(), all.end(), 0);
    fetchRoles(tree, all);
}

QVector<quint64> statesOf(const QVector<AtspiAccessible*>& targets)
{
    QVector<quint64> states(targets.size(), 0);
    askAll(targets, "org.a11y.atspi.Accessible", "GetState", nullptr, [&](int i, DBusMessage* reply) {
        DBusMessageIter iter;
        if (!reply || !dbus_message_iter_init(reply, &iter)
            || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY)
            return;
        DBusMessageIter words;
        dbus_message_iter_recurse(&iter, &words);
        // The states as bits of two 32-bit words.
        for (int word = 0; word < 2 && dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32;
             ++word, dbus_message_iter_next(&words)) {
            dbus_uint32_t bits = 0;
            dbus_message_iter_get_basic(&words, &bits);
            states[i] |= quint64(bits) << (32 * word);
        }
    });
    return states;
}

QVector<QRect> extentsOf(const QVector<AtspiAccessible*>& targets, AtspiCoordType coordinates)
{
    QVector<QRect> extents(targets.size());
    const dbus_uint32_t type = coordinates;
    askAll(
        targets, "org.a11y.atspi.Component", "GetExtents",
        [&](DBusMessage* message) {
            dbus_message_append_args(message, DBUS_TYPE_UINT32, &type, DBUS_TYPE_INVALID);
        },
        [&](int i, DBusMessage* reply) {
            DBusMessageIter iter;
            if (!reply || !dbus_message_iter_init(reply, &iter)
                || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRUCT)
                return;
            DBusMessageIter fields;
            dbus_message_iter_recurse(&iter, &fields);
            dbus_int32_t rect[4] = { 0, 0, 0, 0 };
            for (int k = 0; k < 4 && dbus_message_iter_get_arg_type(&fields) == DBUS_TYPE_INT32;
                 ++k, dbus_message_iter_next(&fields))
                dbus_message_iter_get_basic(&fields, &rect[k]);
            extents[i] = QRect(rect[0], rect[1], rect[2], rect[3]);
        });
    return extents;
}

QVector<bool> placedOf(const QVector<AtspiAccessible*>& targets)
{
    const QVector<QRect> extents = extentsOf(targets, ATSPI_COORD_TYPE_WINDOW);
    QVector<bool> placed(targets.size(), false);
    QVector<AtspiAccessible*> sized;
    QVector<int> at;
    for (int i = 0; i < targets.size(); ++i) {
        if (extents.at(i).width() > 0 && extents.at(i).height() > 0) {
            sized << targets.at(i);
            at << i;
        }
    }
    const dbus_uint32_t window = ATSPI_COORD_TYPE_WINDOW;
    int next = 0;
    askAll(
        sized, "org.a11y.atspi.Component", "Contains",
        [&](DBusMessage* message) {
            const QPoint middle = extents.at(at.at(next++)).center();
            const dbus_int32_t x = middle.x();
            const dbus_int32_t y = middle.y();
            dbus_message_append_args(message, DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y, DBUS_TYPE_UINT32,
                &window, DBUS_TYPE_INVALID);
        },
        [&](int i, DBusMessage* reply) {
            dbus_bool_t contains = FALSE;
            if (reply
                && dbus_message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &contains, DBUS_TYPE_INVALID))
                placed[at.at(i)] = contains;
        });
    return placed;
}

QVector<QString> propertyOf(const QVector<AtspiAccessible*>& targets, const char* property)
{
    QVector<QString> values(targets.size());
    const char* interface = "org.a11y.atspi.Accessible";
    askAll(
        targets, "org.freedesktop.DBus.Properties", "Get",
        [&](DBusMessage* message) {
            dbus_message_append_args(
                message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
        },
        [&](int i, DBusMessage* reply) {
            DBusMessageIter iter;
            if (reply && dbus_message_iter_init(reply, &iter))
                values[i] = readString(&iter);
        });
    return values;
}

void gtk4Names(Tree& tree)
{
    fetchRoles(tree);
    QVector<int> classNamed;
    for (int i = 0; i < tree.nodes.size(); ++i) {
        Node& node = tree.nodes[i];
        node.tooltip = node.name == QLatin1String("GtkTooltipWindow");
        if (isGtkClassName(node.name))
            classNamed << i;
        else
            node.name = undoubledName(node.name);
    }
    // Below each control named by its class: what its labels show, and the controls it holds.
    QVector<QVector<int>> below(tree.nodes.size());
    for (int i = 0; i < tree.nodes.size(); ++i)
        for (int at = tree.nodes.at(i).parent; at >= 0; at = tree.nodes.at(at).parent)
            if (isGtkClassName(tree.nodes.at(at).name))
                below[at] << i;
    QVector<AtspiAccessible*> targets;
    for (int i : qAsConst(classNamed))
        targets << tree.nodes.at(i).accessible;
    // A control without a label shows its tooltip, the description.
    const QVector<QString> descriptions = propertyOf(targets, "Description");
    // From the innermost out: an inner control's name is settled before its outer one's.
    for (int k = classNamed.size() - 1; k >= 0; --k) {
        const int at = classNamed.at(k);
        QStringList labels;
        for (int i : qAsConst(below.at(at)))
            if (tree.nodes.at(i).roleId == ATSPI_ROLE_LABEL && !tree.nodes.at(i).name.isEmpty()
                && !isGtkClassName(tree.nodes.at(i).name))
                labels << tree.nodes.at(i).name;
        QString name = labels.isEmpty() ? descriptions.at(k) : labels.join(QLatin1Char(' '));
        // A wrapper around the control that carries the name (a menu button's toggle button)
        // leaves the name to it: the user works the inner one. Not to a mere box around the
        // label inside a button.
        for (int i : qAsConst(below.at(at)))
            if (commandRole(tree.nodes.at(i).roleId) && tree.nodes.at(i).name == name)
                name.clear();
        tree.nodes[at].name = name;
    }
    // The names of the controls (not labels) below each node.
    QVector<QSet<QString>> controlsBelow(tree.nodes.size());
    for (int i = 0; i < tree.nodes.size(); ++i) {
        const Node& node = tree.nodes.at(i);
        if (node.name.isEmpty() || (node.roleKnown && node.roleId == ATSPI_ROLE_LABEL))
            continue;
        for (int up = node.parent; up >= 0; up = tree.nodes.at(up).parent)
            controlsBelow[up].insert(node.name);
    }
    for (int i = 0; i < tree.nodes.size(); ++i) {
        Node& node = tree.nodes[i];
        const Node* parent = node.parent >= 0 ? &tree.nodes.at(node.parent) : nullptr;
        const bool label = node.roleKnown && node.roleId == ATSPI_ROLE_LABEL;
        // A label that shows the name of a control around it (the label inside a button, however
        // deep) or beside it (a settings row's title beside its check box) is part of that
        // control; a tooltip shows while the pointer rests on a control: neither is a control of
        // its own.
        bool naming = false;
        if (label && !node.name.isEmpty()) {
            for (int up = node.parent; up >= 0 && !naming; up = tree.nodes.at(up).parent)
                naming = tree.nodes.at(up).name == node.name;
            naming = naming || (parent && controlsBelow.at(node.parent).contains(node.name));
        }
        node.part = parent && (parent->part || parent->tooltip || naming);
        // What holds a control of its own name (a row around its check box, a menu button around
        // its toggle button) leaves the name to the control inside, which acts on a click.
        node.wrapper = !label && !node.name.isEmpty() && controlsBelow.at(i).contains(node.name);
    }
}

} // namespace Accessibility
