#pragma once
// The base of every prop: a named object that mirrors one property of its
// owning model (or, standalone, keeps the value itself) and can copy and
// clear it. Models, data props and array props derive from it.
#include "counted.h"

#include <QString>

#include <type_traits>
#include <typeindex>
#include <typeinfo>

namespace modelstuff {

class TModel;
struct PropInfo;
class TProp;

// A prop class as a value: its name, how to create an instance, and whether
// an object is of the class or a descendant.
struct PropClass {
    QString name;
    std::type_index type;
    TProp* (*create)();
    bool (*isInstance)(const TProp*);

    bool IsExactly(const TProp& prop) const;

    template <class P>
    static const PropClass& Of();
};

// Declares the class name and the virtual constructor of a prop class.
#define MODELSTUFF_CLASS_NAME(Class)                                          \
public:                                                                        \
    static QString StaticClassName() { return QStringLiteral(#Class); }        \
    QString GetClassName() const override { return StaticClassName(); }        \
                                                                               \
private:

#define MODELSTUFF_PROP_CLASS(Class)                                          \
    MODELSTUFF_CLASS_NAME(Class)                                               \
public:                                                                        \
    ::modelstuff::TProp* Create() const override                               \
    {                                                                          \
        return ::modelstuff::TAdvInterfacedObject::New<Class>();               \
    }                                                                          \
                                                                               \
private:

class TProp : public TAdvInterfacedObject {
    MODELSTUFF_CLASS_NAME(TProp)
public:
    // Sets the prop up as a prop of its owner (none for standalone objects)
    // and then calls Initialize.
    void SetupProp(const QString& name, TModel* owner, const PropInfo* propInfo,
                   bool standalone, bool readOnly, bool calculated);

    virtual void Initialize() {}
    // Copies this prop's data into the destination, which must be of a
    // fitting kind (contract failure otherwise).
    virtual void AssignTo(TProp* destination, bool includeCalculated) = 0;
    virtual void Changing() {}
    virtual void Changed() {}
    // The virtual constructor: a new, fully constructed object of this class.
    virtual TProp* Create() const = 0;
    virtual void Clear() = 0;

    QString GetName() const { return m_name; }
    bool IsCalculated() const { return m_calculated; }
    bool IsBinary() const { return m_binary; }
    bool IsReadOnly() const { return m_readOnly; }
    bool IsStandalone() const { return m_standalone; }
    bool IsInitialized() const { return m_initialized; }
    // The model that holds the prop; none for array items, top-level models
    // and props whose model has gone.
    TModel* Owner() const { return m_owner; }
    // The owner's property that the prop mirrors; none for props added by name.
    const PropInfo* GetPropInfo() const { return m_propInfo; }

protected:
    TProp() = default;
    bool FreeOnLastRelease() const override { return false; }
    void SetBinary(bool binary) { m_binary = binary; }
    void SetStandalone(bool standalone) { m_standalone = standalone; }

private:
    friend class TModel;

    QString m_name;
    TModel* m_owner = nullptr;
    bool m_calculated = false;
    bool m_readOnly = false;
    bool m_standalone = false;
    bool m_binary = false;
    const PropInfo* m_propInfo = nullptr;
    bool m_initialized = false;
};

// A new object of the prop's own class with the prop's data copied into it
// (calculated props left out). The clone is not set up: no name, no owner.
TProp* CloneProp(TProp& prop);

inline bool PropClass::IsExactly(const TProp& prop) const
{
    return std::type_index(typeid(prop)) == type;
}

template <class P>
const PropClass& PropClass::Of()
{
    static_assert(std::is_base_of_v<TProp, P>);
    static const PropClass propClass{
        P::StaticClassName(), std::type_index(typeid(P)),
        []() -> TProp* {
            if constexpr (std::is_abstract_v<P>)
                return nullptr;
            else
                return TAdvInterfacedObject::New<P>();
        },
        [](const TProp* prop) { return dynamic_cast<const P*>(prop) != nullptr; }};
    return propClass;
}

} // namespace modelstuff
