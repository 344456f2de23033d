#pragma once
// Property descriptors: what a model class declares for each of its stored
// properties, in declaration order (those of its parent class first). A model
// class lists them once, in a static table built with the helpers of
// namespace declare:
//
//   const PropInfoList& TFileInfo::DeclaredProps()
//   {
//       static const PropInfoList props = declare::Extend(TModel::DeclaredProps(), {
//           declare::String("FileName", &TFileInfo::FileName),
//           declare::Integer("Size", &TFileInfo::Size),
//       });
//       return props;
//   }
#include "prop.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace modelstuff {

enum class TypeKind {
    Integer,
    Enumeration,
    Float,
    Set,
    Class,
    LString,
    DynArray,
    Other, // short strings, characters, variants, methods, interfaces, 64-bit integers
};

enum class FloatType { Single, Double, Extended };

struct PropInfo {
    QString name;
    TypeKind kind = TypeKind::Other;
    QString typeName;          // the property's type, for messages
    bool isBoolean = false;    // an enumeration of the Boolean type
    FloatType floatType = FloatType::Double;
    std::int64_t lowest = 0;   // ordinal kinds: the range of the type
    std::int64_t highest = 0;
    const PropClass* propClass = nullptr; // class kind: none when not a prop class
    bool writable = true;

    // The accessors of the kind; a read-only property has no writer.
    std::function<std::int64_t(const TModel&)> readOrdinal;
    std::function<void(TModel&, std::int64_t)> writeOrdinal;
    std::function<double(const TModel&)> readFloat;
    std::function<void(TModel&, double)> writeFloat;
    std::function<QString(const TModel&)> readString;
    std::function<void(TModel&, const QString&)> writeString;
    std::function<void(TModel&, TProp*)> storeObject;
};

using PropInfoList = std::vector<PropInfo>;

namespace declare {

inline PropInfoList Extend(PropInfoList parent, std::initializer_list<PropInfo> own)
{
    parent.insert(parent.end(), own.begin(), own.end());
    return parent;
}

template <class M>
PropInfo Integer(const char* name, std::int32_t M::*member,
                 std::int64_t lowest = std::numeric_limits<std::int32_t>::min(),
                 std::int64_t highest = std::numeric_limits<std::int32_t>::max())
{
    PropInfo info;
    info.name = QString::fromLatin1(name);
    info.kind = TypeKind::Integer;
    info.typeName = QStringLiteral("Integer");
    info.lowest = lowest;
    info.highest = highest;
    info.readOrdinal = [member](const TModel& m) -> std::int64_t { return static_cast<const M&>(m).*member; };
    info.writeOrdinal = [member](TModel& m, std::int64_t v) { static_cast<M&>(m).*member = std::int32_t(v); };
    return info;
}

// A read-only integer property with a getter.
template <class M>
PropInfo Integer(const char* name, std::int32_t (M::*getter)() const)
{
    PropInfo info = Integer<M>(name, static_cast<std::int32_t M::*>(nullptr));
    info.writable = false;
    info.readOrdinal = [getter](const TModel& m) -> std::int64_t { return (static_cast<const M&>(m).*getter)(); };
    info.writeOrdinal = nullptr;
    return info;
}

template <class M>
PropInfo Boolean(const char* name, bool M::*member)
{
    PropInfo info;
    info.name = QString::fromLatin1(name);
    info.kind = TypeKind::Enumeration;
    info.typeName = QStringLiteral("Boolean");
    info.isBoolean = true;
    info.highest = 1;
    info.readOrdinal = [member](const TModel& m) -> std::int64_t { return (static_cast<const M&>(m).*member) ? 1 : 0; };
    info.writeOrdinal = [member](TModel& m, std::int64_t v) { static_cast<M&>(m).*member = v != 0; };
    return info;
}

template <class M, class E>
PropInfo Enumeration(const char* name, E M::*member, E lowest, E highest, const char* typeName)
{
    PropInfo info;
    info.name = QString::fromLatin1(name);
    info.kind = TypeKind::Enumeration;
    info.typeName = QString::fromLatin1(typeName);
    info.lowest = std::int64_t(lowest);
    info.highest = std::int64_t(highest);
    info.readOrdinal = [member](const TModel& m) -> std::int64_t { return std::int64_t(static_cast<const M&>(m).*member); };
    info.writeOrdinal = [member](TModel& m, std::int64_t v) { static_cast<M&>(m).*member = E(v); };
    return info;
}

// A set of up to 32 members, bit n for member n.
template <class M>
PropInfo Set(const char* name, std::uint32_t M::*member, const char* typeName)
{
    PropInfo info;
    info.name = QString::fromLatin1(name);
    info.kind = TypeKind::Set;
    info.typeName = QString::fromLatin1(typeName);
    info.readOrdinal = [member](const TModel& m) -> std::int64_t { return std::int32_t(static_cast<const M&>(m).*member); };
    info.writeOrdinal = [member](TModel& m, std::int64_t v) { static_cast<M&>(m).*member = std::uint32_t(v); };
    return info;
}

template <class M>
PropInfo Float(const char* name, double M::*member)
{
    PropInfo info;
    info.name = QString::fromLatin1(name);
    info.kind = TypeKind::Float;
    info.typeName = QStringLiteral("Double");
    info.readFloat = [member](const TModel& m) { return static_cast<const M&>(m).*member; };
    info.writeFloat = [member](TModel& m, double v) { static_cast<M&>(m).*member = v; };
    return info;
}

// A single-precision property: declared, but refused by the models.
template <class M>
PropInfo Single(const char* name, float M::*member)
{
    PropInfo info;
    info.name = QString::fromLatin1(name);
    info.kind = TypeKind::Float;
    info.typeName = QStringLiteral("Single");
    info.floatType = FloatType::Single;
    info.readFloat = [member](const TModel& m) { return double(static_cast<const M&>(m).*member); };
    info.writeFloat = [member](TModel& m, double v) { static_cast<M&>(m).*member = float(v); };
    return info;
}

template <class M>
PropInfo String(const char* name, QString M::*member)
{
    PropInfo info;
    info.name = QString::fromLatin1(name);
    info.kind = TypeKind::LString;
    info.typeName = QStringLiteral("string");
    info.readString = [member](const TModel& m) { return static_cast<const M&>(m).*member; };
    info.writeString = [member](TModel& m, const QString& v) { static_cast<M&>(m).*member = v; };
    return info;
}

// A read-only text property with a getter.
template <class M>
PropInfo String(const char* name, QString (M::*getter)() const)
{
    PropInfo info = String<M>(name, static_cast<QString M::*>(nullptr));
    info.writable = false;
    info.readString = [getter](const TModel& m) { return (static_cast<const M&>(m).*getter)(); };
    info.writeString = nullptr;
    return info;
}

// A property holding a prop object (a date-time prop, an array prop, a
// sub-model); the model creates the object and stores it in the member.
template <class M, class P>
PropInfo Object(const char* name, P* M::*member)
{
    PropInfo info;
    info.name = QString::fromLatin1(name);
    info.kind = TypeKind::Class;
    info.typeName = P::StaticClassName();
    info.propClass = &PropClass::Of<P>();
    info.storeObject = [member](TModel& m, TProp* prop) { static_cast<M&>(m).*member = static_cast<P*>(prop); };
    return info;
}

// A property of a kind or class that the models cannot mirror, declared by
// its kind and type name (model creation refuses it).
inline PropInfo Unsupported(const char* name, TypeKind kind, const char* typeName)
{
    PropInfo info;
    info.name = QString::fromLatin1(name);
    info.kind = kind;
    info.typeName = QString::fromLatin1(typeName);
    return info;
}

// The marker after which every declared property is calculated (a
// read-only integer 0, should a second one come after it).
inline PropInfo StartCalcFields(const char* name = "StartCalcFields")
{
    PropInfo info = Unsupported(name, TypeKind::Integer, "Integer");
    info.lowest = std::numeric_limits<std::int32_t>::min();
    info.highest = std::numeric_limits<std::int32_t>::max();
    info.writable = false;
    info.readOrdinal = [](const TModel&) -> std::int64_t { return 0; };
    return info;
}

} // namespace declare

} // namespace modelstuff
