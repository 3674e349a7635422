#include "script/qtluawrapper.h"
#include "script/luafunctions.h"

#include <QDebug>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include "scriptlogging.h"
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{

const char metaName[] = "Nortavex.QtLuaWrapper.Object";
// Nested tables deeper than this are refused instead of recursing without bound (cycles).
const int maxDepth = 32;

struct Box {
    QPointer<QObject> object;
    bool luaOwns;
};

int objectListType()
{
    static const int id = qRegisterMetaType<QObjectList>("QObjectList");
    return id;
}

// The meta-object of a QObject-pointer type, or null when the type is none.
const QMetaObject* pointerMetaObject(int type)
{
    if (type == QMetaType::QObjectStar)
        return &QObject::staticMetaObject;
    if (!(QMetaType::typeFlags(type) & QMetaType::PointerToQObject))
        return nullptr;
    return QMetaType::metaObjectForType(type);
}

Box* toBox(lua_State* L, int idx)
{
    void* data = lua_touserdata(L, idx);
    if (!data || !lua_getmetatable(L, idx))
        return nullptr;
    luaL_getmetatable(L, metaName);
    const bool ours = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return ours ? static_cast<Box*>(data) : nullptr;
}

void pushVariant(lua_State* L, const QVariant& value, int depth = 0);

// Pushes the value stored at data with the given meta-type.
void pushTyped(lua_State* L, int type, const void* data, int depth = 0)
{
    if (depth > maxDepth) {
        lua_pushnil(L);
        return;
    }
    switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Void:
        lua_pushnil(L);
        return;
    case QMetaType::Bool:
        lua_pushboolean(L, *static_cast<const bool*>(data));
        return;
    case QMetaType::Int:
        lua_pushnumber(L, *static_cast<const int*>(data));
        return;
    case QMetaType::UInt:
        lua_pushnumber(L, *static_cast<const uint*>(data));
        return;
    case QMetaType::LongLong:
        lua_pushnumber(L, lua_Number(*static_cast<const qlonglong*>(data)));
        return;
    case QMetaType::ULongLong:
        lua_pushnumber(L, lua_Number(*static_cast<const qulonglong*>(data)));
        return;
    case QMetaType::Long:
        lua_pushnumber(L, lua_Number(*static_cast<const long*>(data)));
        return;
    case QMetaType::ULong:
        lua_pushnumber(L, lua_Number(*static_cast<const ulong*>(data)));
        return;
    case QMetaType::Short:
        lua_pushnumber(L, *static_cast<const short*>(data));
        return;
    case QMetaType::UShort:
        lua_pushnumber(L, *static_cast<const ushort*>(data));
        return;
    case QMetaType::Char:
        lua_pushnumber(L, *static_cast<const char*>(data));
        return;
    case QMetaType::SChar:
        lua_pushnumber(L, *static_cast<const signed char*>(data));
        return;
    case QMetaType::UChar:
        lua_pushnumber(L, *static_cast<const uchar*>(data));
        return;
    case QMetaType::Double:
        lua_pushnumber(L, *static_cast<const double*>(data));
        return;
    case QMetaType::Float:
        lua_pushnumber(L, double(*static_cast<const float*>(data)));
        return;
    case QMetaType::QString:
        luaP_pushString(L, *static_cast<const QString*>(data));
        return;
    case QMetaType::QByteArray:
        luaP_pushByteArray(L, *static_cast<const QByteArray*>(data));
        return;
    case QMetaType::QStringList: {
        const auto& list = *static_cast<const QStringList*>(data);
        lua_createtable(L, list.size(), 0);
        for (int i = 0; i < list.size(); ++i) {
            luaP_pushString(L, list.at(i));
            lua_rawseti(L, -2, i + 1);
        }
        return;
    }
    case QMetaType::QVariantList: {
        const auto& list = *static_cast<const QVariantList*>(data);
        lua_createtable(L, list.size(), 0);
        for (int i = 0; i < list.size(); ++i) {
            pushVariant(L, list.at(i), depth + 1);
            lua_rawseti(L, -2, i + 1);
        }
        return;
    }
    case QMetaType::QVariantMap: {
        const auto& map = *static_cast<const QVariantMap*>(data);
        lua_createtable(L, 0, map.size());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            luaP_pushString(L, it.key());
            pushVariant(L, it.value(), depth + 1);
            lua_rawset(L, -3);
        }
        return;
    }
    case QMetaType::QVariantHash: {
        const auto& hash = *static_cast<const QVariantHash*>(data);
        lua_createtable(L, 0, hash.size());
        for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
            luaP_pushString(L, it.key());
            pushVariant(L, it.value(), depth + 1);
            lua_rawset(L, -3);
        }
        return;
    }
    case QMetaType::QVariant:
        pushVariant(L, *static_cast<const QVariant*>(data), depth + 1);
        return;
    default:
        break;
    }
    if (type == objectListType()) {
        const auto& list = *static_cast<const QObjectList*>(data);
        lua_createtable(L, list.size(), 0);
        for (int i = 0; i < list.size(); ++i) {
            Nortavex::QtLuaWrapper::pushQObject(L, list.at(i));
            lua_rawseti(L, -2, i + 1);
        }
        return;
    }
    if (pointerMetaObject(type)) {
        Nortavex::QtLuaWrapper::pushQObject(L, *static_cast<QObject* const*>(data));
        return;
    }
    if (QMetaType::typeFlags(type) & QMetaType::IsEnumeration) {
        switch (QMetaType::sizeOf(type)) {
        case 1:
            lua_pushnumber(L, *static_cast<const qint8*>(data));
            return;
        case 2:
            lua_pushnumber(L, *static_cast<const qint16*>(data));
            return;
        case 8:
            lua_pushnumber(L, lua_Number(*static_cast<const qint64*>(data)));
            return;
        default:
            lua_pushnumber(L, *static_cast<const qint32*>(data));
            return;
        }
    }
    qCDebug(lcScript) << "QtLuaWrapper::push / no Lua form for type" << QMetaType::typeName(type);
    lua_pushnil(L);
}

void pushVariant(lua_State* L, const QVariant& value, int depth)
{
    if (!value.isValid()) {
        lua_pushnil(L);
        return;
    }
    pushTyped(L, value.userType(), value.constData(), depth);
}

// How well a Lua value converts to a meta-type: 0 not at all, 1 by conversion, 2 loosely, 3 exactly.
int score(lua_State* L, int idx, int type);

bool isArray(lua_State* L, int idx)
{
    const int length = int(lua_objlen(L, idx));
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, idx)) {
        lua_pop(L, 1);
        ++count;
    }
    return count == length;
}

bool integerFits(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value < high;
}

int numberScore(lua_State* L, int idx, double low, double high, int exact)
{
    const int type = lua_type(L, idx);
    if (type != LUA_TNUMBER && type != LUA_TSTRING)
        return 0;
    if (!lua_isnumber(L, idx))
        return 0;
    if (!integerFits(std::trunc(lua_tonumber(L, idx)), low, high))
        return 0;
    return type == LUA_TNUMBER ? exact : 1;
}

int score(lua_State* L, int idx, int type)
{
    const int luaType = lua_type(L, idx);
    switch (type) {
    case QMetaType::Bool:
        return luaType == LUA_TBOOLEAN ? 3 : (luaType == LUA_TNIL ? 1 : 0);
    case QMetaType::Double:
    case QMetaType::Float:
        if (luaType == LUA_TNUMBER)
            return 3;
        return luaType == LUA_TSTRING && lua_isnumber(L, idx) ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::Long:
        return numberScore(L, idx, -2147483648.0, 2147483648.0, 2);
    case QMetaType::UInt:
    case QMetaType::ULong:
        return numberScore(L, idx, 0.0, 4294967296.0, 2);
    case QMetaType::LongLong:
        return numberScore(L, idx, -9223372036854775808.0, 9223372036854775808.0, 2);
    case QMetaType::ULongLong:
        return numberScore(L, idx, 0.0, 18446744073709551616.0, 2);
    case QMetaType::Short:
        return numberScore(L, idx, -32768.0, 32768.0, 2);
    case QMetaType::UShort:
        return numberScore(L, idx, 0.0, 65536.0, 2);
    case QMetaType::Char:
    case QMetaType::SChar:
        return numberScore(L, idx, -128.0, 128.0, 2);
    case QMetaType::UChar:
        return numberScore(L, idx, 0.0, 256.0, 2);
    case QMetaType::QString:
    case QMetaType::QByteArray:
        if (luaType == LUA_TSTRING)
            return 3;
        return luaType == LUA_TNUMBER || luaType == LUA_TNIL ? 1 : 0;
    case QMetaType::QStringList: {
        if (luaType != LUA_TTABLE || !isArray(L, idx))
            return 0;
        const int length = int(lua_objlen(L, idx));
        for (int i = 1; i <= length; ++i) {
            lua_rawgeti(L, idx, i);
            const bool text = lua_isstring(L, -1);
            lua_pop(L, 1);
            if (!text)
                return 0;
        }
        return 3;
    }
    case QMetaType::QVariantList:
        return luaType == LUA_TTABLE && isArray(L, idx) ? 3 : 0;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return luaType == LUA_TTABLE ? 2 : 0;
    case QMetaType::QVariant:
        return luaType == LUA_TFUNCTION || luaType == LUA_TTHREAD ? 0 : 2;
    default:
        break;
    }
    if (const QMetaObject* meta = pointerMetaObject(type)) {
        if (luaType == LUA_TNIL)
            return 1;
        Box* box = toBox(L, idx);
        if (!box || !box->object)
            return 0;
        return box->object->metaObject()->inherits(meta) ? 3 : 0;
    }
    if (QMetaType::typeFlags(type) & QMetaType::IsEnumeration)
        return numberScore(L, idx, -2147483648.0, 4294967296.0, 2);
    return 0;
}

QVariant toVariant(lua_State* L, int idx, int depth = 0);

// Writes the Lua value at idx into data of the meta-type; score() said it converts.
void convert(lua_State* L, int idx, int type, void* data, int depth = 0)
{
    const double number = lua_isnumber(L, idx) ? std::trunc(lua_tonumber(L, idx)) : 0.0;
    switch (type) {
    case QMetaType::Bool:
        *static_cast<bool*>(data) = lua_toboolean(L, idx);
        return;
    case QMetaType::Double:
        *static_cast<double*>(data) = lua_tonumber(L, idx);
        return;
    case QMetaType::Float:
        *static_cast<float*>(data) = float(lua_tonumber(L, idx));
        return;
    case QMetaType::Int:
        *static_cast<int*>(data) = int(number);
        return;
    case QMetaType::Long:
        *static_cast<long*>(data) = long(number);
        return;
    case QMetaType::UInt:
        *static_cast<uint*>(data) = uint(number);
        return;
    case QMetaType::ULong:
        *static_cast<ulong*>(data) = ulong(number);
        return;
    case QMetaType::LongLong:
        *static_cast<qlonglong*>(data) = qlonglong(number);
        return;
    case QMetaType::ULongLong:
        *static_cast<qulonglong*>(data) = qulonglong(number);
        return;
    case QMetaType::Short:
        *static_cast<short*>(data) = short(number);
        return;
    case QMetaType::UShort:
        *static_cast<ushort*>(data) = ushort(number);
        return;
    case QMetaType::Char:
        *static_cast<char*>(data) = char(number);
        return;
    case QMetaType::SChar:
        *static_cast<signed char*>(data) = static_cast<signed char>(number);
        return;
    case QMetaType::UChar:
        *static_cast<uchar*>(data) = uchar(number);
        return;
    case QMetaType::QString:
        *static_cast<QString*>(data) = luaP_toString(L, idx);
        return;
    case QMetaType::QByteArray:
        *static_cast<QByteArray*>(data)
            = lua_type(L, idx) == LUA_TNUMBER ? luaP_toString(L, idx).toUtf8() : luaP_toByteArray(L, idx);
        return;
    case QMetaType::QStringList: {
        QStringList list;
        const int length = int(lua_objlen(L, idx));
        for (int i = 1; i <= length; ++i) {
            lua_rawgeti(L, idx, i);
            list << luaP_toString(L, -1);
            lua_pop(L, 1);
        }
        *static_cast<QStringList*>(data) = list;
        return;
    }
    case QMetaType::QVariantList:
        *static_cast<QVariantList*>(data) = toVariant(L, idx, depth).toList();
        return;
    case QMetaType::QVariantMap:
        *static_cast<QVariantMap*>(data) = toVariant(L, idx, depth).toMap();
        return;
    case QMetaType::QVariantHash:
        *static_cast<QVariantHash*>(data) = toVariant(L, idx, depth).toHash();
        return;
    case QMetaType::QVariant:
        *static_cast<QVariant*>(data) = toVariant(L, idx, depth);
        return;
    default:
        break;
    }
    if (pointerMetaObject(type)) {
        Box* box = toBox(L, idx);
        *static_cast<QObject**>(data) = box ? box->object.data() : nullptr;
        return;
    }
    if (QMetaType::typeFlags(type) & QMetaType::IsEnumeration) {
        switch (QMetaType::sizeOf(type)) {
        case 1:
            *static_cast<qint8*>(data) = qint8(number);
            return;
        case 2:
            *static_cast<qint16*>(data) = qint16(number);
            return;
        case 8:
            *static_cast<qint64*>(data) = qint64(number);
            return;
        default:
            *static_cast<qint32*>(data) = qint32(qint64(number));
            return;
        }
    }
}

QVariant toVariant(lua_State* L, int idx, int depth)
{
    if (idx < 0 && idx > LUA_REGISTRYINDEX)
        idx = lua_gettop(L) + idx + 1;
    switch (lua_type(L, idx)) {
    case LUA_TBOOLEAN:
        return QVariant(bool(lua_toboolean(L, idx)));
    case LUA_TNUMBER: {
        const double value = lua_tonumber(L, idx);
        if (std::trunc(value) == value && std::fabs(value) <= 9007199254740992.0)
            return QVariant(qlonglong(value));
        return QVariant(value);
    }
    case LUA_TSTRING:
        return QVariant(luaP_toString(L, idx));
    case LUA_TUSERDATA: {
        Box* box = toBox(L, idx);
        return box ? QVariant::fromValue(box->object.data()) : QVariant();
    }
    case LUA_TTABLE: {
        if (depth >= maxDepth)
            return QVariant();
        if (isArray(L, idx)) {
            QVariantList list;
            const int length = int(lua_objlen(L, idx));
            for (int i = 1; i <= length; ++i) {
                lua_rawgeti(L, idx, i);
                list << toVariant(L, -1, depth + 1);
                lua_pop(L, 1);
            }
            return list;
        }
        QVariantMap map;
        lua_pushnil(L);
        while (lua_next(L, idx)) {
            map.insert(luaP_toString(L, -2), toVariant(L, -1, depth + 1));
            lua_pop(L, 1);
        }
        return map;
    }
    default:
        return QVariant();
    }
}

// Resolves a type name of a method signature. Signatures name a class's own enums unqualified
// ("Mode" for "Gadget::Mode"), so those are looked up in the class and its bases; an enum that was
// never registered with Qt travels as int.
int typeOf(const QMetaObject* meta, const QByteArray& name)
{
    objectListType();
    if (name.isEmpty() || name == "void")
        return QMetaType::Void;
    const int type = QMetaType::type(name.constData());
    if (type != QMetaType::UnknownType)
        return type;
    const int scope = name.lastIndexOf("::");
    const QByteArray enumName = scope < 0 ? name : name.mid(scope + 2);
    for (const QMetaObject* m = meta; m; m = m->superClass()) {
        if (scope < 0) {
            const int qualified = QMetaType::type(QByteArray(m->className()) + "::" + name);
            if (qualified != QMetaType::UnknownType)
                return qualified;
        } else if (name.left(scope) != m->className()) {
            continue;
        }
        if (m->indexOfEnumerator(enumName.constData()) >= 0)
            return QMetaType::Int;
    }
    return QMetaType::UnknownType;
}

// Storage for one call's arguments and result, freed with their types.
class CallFrame
{
public:
    ~CallFrame()
    {
        for (size_t i = 0; i < m_values.size(); ++i) {
            if (m_values[i])
                QMetaType::destroy(m_types[i], m_values[i]);
        }
    }
    void* add(int type)
    {
        m_types.push_back(type);
        m_values.push_back(type == QMetaType::Void ? nullptr : QMetaType::create(type));
        return m_values.back();
    }
    void** data() { return m_values.data(); }
    void* at(size_t i) const { return m_values[i]; }

private:
    std::vector<int> m_types;
    std::vector<void*> m_values;
};

bool isCallable(const QMetaMethod& method);

// Calls the method named by upvalue 1 on argument 1; builds the error message into the stack.
// Returns the number of results, or -1 with the message on the stack top.
int invoke(lua_State* L)
{
    const QByteArray name = luaP_toByteArray(L, lua_upvalueindex(1));
    Box* box = toBox(L, 1);
    if (!box) {
        lua_pushfstring(L, "QtLuaWrapper / '%s' must be called on an object (use ':')", name.constData());
        return -1;
    }
    QObject* object = box->object.data();
    if (!object) {
        lua_pushfstring(L, "QtLuaWrapper / '%s' called on a deleted object", name.constData());
        return -1;
    }
    const int nargs = lua_gettop(L) - 1;
    const QMetaObject* meta = object->metaObject();
    int best = -1;
    int bestScore = 0;
    std::vector<int> bestTypes;
    for (int m = 0; m < meta->methodCount(); ++m) {
        const QMetaMethod method = meta->method(m);
        if (method.name() != name || !isCallable(method) || method.parameterCount() != nargs)
            continue;
        std::vector<int> types;
        types.push_back(typeOf(meta, method.typeName()));
        int total = 1;
        for (int p = 0; p < nargs && total > 0; ++p) {
            const int type = typeOf(meta, method.parameterTypes().at(p));
            types.push_back(type);
            const int s = type == QMetaType::UnknownType ? 0 : score(L, p + 2, type);
            total = s == 0 ? 0 : total + s;
        }
        if (types.front() == QMetaType::UnknownType)
            total = 0;
        if (total > bestScore) {
            bestScore = total;
            best = method.methodIndex();
            bestTypes = types;
        }
    }
    if (best < 0) {
        lua_pushfstring(L, "QtLuaWrapper / %s has no method '%s' taking these %d argument(s)",
            meta->className(), name.constData(), nargs);
        return -1;
    }
    int results = 0;
    {
        CallFrame frame;
        for (size_t i = 0; i < bestTypes.size(); ++i) {
            void* value = frame.add(bestTypes[i]);
            if (i > 0)
                convert(L, int(i) + 1, bestTypes[i], value);
        }
        QMetaObject::metacall(object, QMetaObject::InvokeMetaMethod, best, frame.data());
        if (bestTypes.front() != QMetaType::Void) {
            pushTyped(L, bestTypes.front(), frame.at(0));
            results = 1;
        }
    }
    return results;
}

int callMethod(lua_State* L)
{
    const int results = invoke(L);
    if (results < 0)
        return lua_error(L);
    return results;
}

// Slots and Q_INVOKABLEs of the object's own classes. QObject's own (deleteLater) stay out of reach:
// the object's lifetime belongs to whoever pushed it, and a script deleting it would leave them dangling.
bool isCallable(const QMetaMethod& method)
{
    return method.access() == QMetaMethod::Public
        && method.methodIndex() >= QObject::staticMetaObject.methodCount()
        && (method.methodType() == QMetaMethod::Slot || method.methodType() == QMetaMethod::Method);
}

bool hasMethod(const QMetaObject* meta, const QByteArray& name)
{
    for (int m = 0; m < meta->methodCount(); ++m) {
        const QMetaMethod method = meta->method(m);
        if (method.name() == name && isCallable(method))
            return true;
    }
    return false;
}

// Properties win over methods of the same name, so `obj.name` reads the property.
int index(lua_State* L)
{
    Box* box = toBox(L, 1);
    QObject* object = box ? box->object.data() : nullptr;
    if (!object)
        return luaL_error(L, "QtLuaWrapper / access to a deleted object");
    if (lua_type(L, 2) != LUA_TSTRING) {
        lua_pushnil(L);
        return 1;
    }
    bool found = false;
    {
        const QByteArray key = luaP_toByteArray(L, 2);
        const QMetaObject* meta = object->metaObject();
        const int p = meta->indexOfProperty(key.constData());
        if (p >= 0) {
            const QMetaProperty property = meta->property(p);
            const QVariant value = property.read(object);
            if (property.isEnumType() || (QMetaType::typeFlags(value.userType()) & QMetaType::IsEnumeration))
                pushTyped(L,
                    QMetaType::typeFlags(value.userType()) & QMetaType::IsEnumeration ? value.userType()
                                                                                      : QMetaType::Int,
                    value.constData());
            else
                pushVariant(L, value);
            found = true;
        } else if (hasMethod(meta, key)) {
            lua_pushvalue(L, 2);
            lua_pushcclosure(L, callMethod, 1);
            found = true;
        }
    }
    if (!found)
        lua_pushnil(L);
    return 1;
}

int newIndex(lua_State* L)
{
    Box* box = toBox(L, 1);
    QObject* object = box ? box->object.data() : nullptr;
    if (!object)
        return luaL_error(L, "QtLuaWrapper / access to a deleted object");
    bool failed = false;
    {
        const QByteArray key = luaP_toByteArray(L, 2);
        const QMetaObject* meta = object->metaObject();
        const int p = key.isEmpty() ? -1 : meta->indexOfProperty(key.constData());
        if (p < 0) {
            lua_pushfstring(L, "QtLuaWrapper / %s has no property '%s'", meta->className(), key.constData());
            failed = true;
        } else {
            const QMetaProperty property = meta->property(p);
            int type = property.userType();
            if (property.isEnumType())
                type = QMetaType::Int;
            if (!property.isWritable() || score(L, 3, type) == 0) {
                lua_pushfstring(L, "QtLuaWrapper / cannot write %s to property '%s' of %s",
                    luaL_typename(L, 3), key.constData(), meta->className());
                failed = true;
            } else {
                QVariant value;
                if (type == QMetaType::QVariant) {
                    value = toVariant(L, 3);
                } else {
                    value = QVariant(type, nullptr);
                    convert(L, 3, type, value.data());
                }
                if (!property.write(object, value)) {
                    lua_pushfstring(L, "QtLuaWrapper / writing property '%s' of %s failed", key.constData(),
                        meta->className());
                    failed = true;
                }
            }
        }
    }
    if (failed)
        return lua_error(L);
    return 0;
}

int collect(lua_State* L)
{
    Box* box = toBox(L, 1);
    if (!box)
        return 0;
    if (box->luaOwns && box->object)
        box->object->deleteLater();
    box->~Box();
    return 0;
}

int toText(lua_State* L)
{
    Box* box = toBox(L, 1);
    QObject* object = box ? box->object.data() : nullptr;
    if (!object) {
        lua_pushliteral(L, "QObject(deleted)");
        return 1;
    }
    const QByteArray text = QByteArray(object->metaObject()->className()) + '('
        + (object->objectName().isEmpty() ? QByteArray::number(quintptr(object), 16)
                                          : object->objectName().toUtf8())
        + ')';
    lua_pushlstring(L, text.constData(), size_t(text.size()));
    return 1;
}

int equals(lua_State* L)
{
    Box* a = toBox(L, 1);
    Box* b = toBox(L, 2);
    lua_pushboolean(L, a && b && a->object && a->object == b->object);
    return 1;
}

const luaL_Reg metaMethods[] = {
    { "__index", index },
    { "__newindex", newIndex },
    { "__gc", collect },
    { "__tostring", toText },
    { "__eq", equals },
    { nullptr, nullptr },
};

} // namespace

namespace Nortavex
{

void QtLuaWrapper::registerQObjects(const char* typeName)
{
    const int type = typeName ? QMetaType::type(typeName) : QMetaType::UnknownType;
    if (!pointerMetaObject(type)) {
        qCDebug(lcScript) << "QtLuaWrapper::registerQObjects / not a registered QObject pointer type:"
                          << typeName;
        return;
    }
    // Every QObject-pointer type Qt knows converts through its meta-object; nothing more to record.
}

void QtLuaWrapper::pushQObject(lua_State* L, QObject* object, bool luaOwns)
{
    if (!object) {
        lua_pushnil(L);
        return;
    }
    void* data = lua_newuserdata(L, sizeof(Box));
    new (data) Box { QPointer<QObject>(object), luaOwns };
    if (luaL_newmetatable(L, metaName))
        luaL_register(L, nullptr, metaMethods);
    lua_setmetatable(L, -2);
}

} // namespace Nortavex
