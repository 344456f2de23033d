/*
 * Creates a model's props from the descriptors of its class and runs lookup, clearing and copying
 * over them. The constructor makes only an empty list; the props follow in AfterConstruction,
 * because a virtual GetDeclaredProps called in the constructor would not reach the descendant.
 * CreatePropForPropInfo picks a prop or accepts a pre-created one, and AddPropEntry gives it to
 * the list and sets it up with its owner. The list owns the props, yet counted references may
 * outlast the model, so the destructor cuts the owner links first.
 */
#include "model.h"

#include "arrayprop.h"
#include "dataprops.h"

namespace modelstuff {

// ---- TPropList

TPropList::TPropList() = default;

TPropList::~TPropList()
{
    for (TProp* prop : m_props)
        prop->AdvDestroy();
}

void TPropList::Add(TProp* prop)
{
    m_props.push_back(prop);
}

bool TPropList::Find(const QString& name, TProp*& prop)
{
    const int count = Count();
    // The order of comparison is circular: with 5 props and the cursor at 3 it is 3, 4, 0, 1, 2.
    // If a name occurs twice, the first match from the cursor on wins. An empty list skips the
    // loop, so the remainder by count is never taken with 0. The cursor moves even under the const
    // FindProp, so threads sharing a model must not look up at the same time.
    const int start = m_findCursor < count ? m_findCursor : 0;
    for (int step = 0; step < count; ++step) {
        const int index = (start + step) % count;
        if (m_props[index]->GetName().compare(name, Qt::CaseInsensitive) == 0) {
            m_findCursor = index;
            prop = m_props[index];
            return true;
        }
    }
    prop = nullptr;
    return false;
}

TProp* TPropList::Items(int index) const
{
    CheckLazy(index >= 0 && index < Count(),
              [&] { return QStringLiteral("TPropList.Items: index %1 outside 0 - %2").arg(index).arg(Count() - 1); });
    return m_props[index];
}

// ---- TModel

TModel::TModel()
    : m_propList(TAdvInterfacedObject::New<TPropList>())
{
}

TModel::~TModel()
{
    // Props still referenced outlive the model: they lose their owner.
    for (int i = 0; i < m_propList->Count(); ++i)
        m_propList->Items(i)->m_owner = nullptr;
    // Comes last, since the list must not be used after it is given up.
    m_propList->AdvDestroy();
}

const PropInfoList& TModel::DeclaredProps()
{
    static const PropInfoList none;
    return none;
}

void TModel::CheckDestroyable() const
{
    TProp::CheckDestroyable();
    // The list does not live by its reference count (FreeOnLastRelease is false), so a Ref from
    // GetPropList still held would be left pointing at a destroyed list.
    Check(m_propList->RefCount() == 0,
          m_propList->GetClassName() + QStringLiteral(".ReferenceCount = ") + QString::number(m_propList->RefCount()));
}

void TModel::AfterConstruction()
{
    // Pointers to the descriptors are kept and later used by bound props, so the list
    // GetDeclaredProps returns must outlive the models.
    for (const PropInfo& info : GetDeclaredProps())
        PendingProps.emplace_back(&info, nullptr);
    // A model's props are many small objects, millions of them in a large
    // file read: the list takes the room of its props and no more.
    m_propList->Reserve(int(PendingProps.size()));
    try {
        BeforeCreateProps();
        bool calculated = false;
        for (auto& [info, preCreated] : PendingProps) {
            // The marker makes no prop itself; the props after it are calculated. Descriptors A,
            // StartCalcFields, B give A at index 0 and B, calculated, at index 1.
            if (!calculated && info->name.compare(u"StartCalcFields", Qt::CaseInsensitive) == 0) {
                calculated = true;
                continue;
            }
            // Taken out of PendingProps before the call, which either passes it to the list or
            // destroys it; left there, the handler below would destroy it a second time.
            TProp* prop = std::exchange(preCreated, nullptr);
            CreatePropForPropInfo(*info, calculated, prop);
        }
    } catch (...) {
        for (auto& pending : PendingProps) {
            if (pending.second)
                pending.second->AdvDestroy();
        }
        PendingProps.clear();
        throw;
    }
    // Needed only while the props are made: its memory goes with it.
    std::vector<std::pair<const PropInfo*, TProp*>>().swap(PendingProps);
    // Extensions run once the props exist, so they can find them by name. They must be registered
    // before this point, for instance in the descendant's constructor.
    for (const auto& extension : Extensions)
        extension->Extend(*this);
    TProp::AfterConstruction();
}

QString TModel::PropDescription(const PropInfo& info) const
{
    return QStringLiteral("Property: [%1.%2]").arg(GetClassName(), info.name);
}

void TModel::CreatePropForPropInfo(const PropInfo& info, bool calculated, TProp* preCreated)
{
    // Which prop classes fit the property's type, and which is made when
    // nothing is pre-created.
    bool allowed = false;
    const PropClass* made = nullptr;
    const auto fits = [&](const PropClass& propClass) {
        allowed = allowed || (preCreated && propClass.isInstance(preCreated));
    };
    // Ends the call in every case by throwing, so the code after a refusal may rely on what was
    // checked. The pre-created prop is destroyed here because the caller has already let go of it.
    const auto refuse = [&](const QString& why) {
        if (preCreated)
            preCreated->AdvDestroy();
        throw ContractFailure(why);
    };
    switch (info.kind) {
    case TypeKind::Integer:
        // A TEnumProp is accepted only when pre-created; otherwise an integer property gets a
        // TIntegerProp.
        fits(PropClass::Of<TIntegerProp>());
        fits(PropClass::Of<TEnumProp>());
        made = &PropClass::Of<TIntegerProp>();
        break;
    case TypeKind::Enumeration:
        made = info.isBoolean ? &PropClass::Of<TBooleanProp>() : &PropClass::Of<TEnumProp>();
        fits(*made);
        break;
    case TypeKind::Float:
        if (info.floatType != FloatType::Double)
            refuse(PropDescription(info) + QStringLiteral(" must be of type Double, not ") + info.typeName);
        fits(PropClass::Of<TFloatProp>());
        // Date-time props share the Double type with plain numbers, so a descendant must
        // pre-create one in BeforeCreateProps to get it.
        fits(PropClass::Of<TAbstractDateTimeProp>());
        made = &PropClass::Of<TFloatProp>();
        break;
    case TypeKind::Set:
        made = &PropClass::Of<TSetProp>();
        fits(*made);
        break;
    case TypeKind::Class:
        if (!info.propClass)
            refuse(PropDescription(info) + QStringLiteral(" the class ") + info.typeName + QStringLiteral(" is not a prop class"));
        made = info.propClass;
        fits(*made);
        break;
    case TypeKind::LString:
        fits(PropClass::Of<TStringProp>());
        fits(PropClass::Of<TBinaryProp>());
        made = &PropClass::Of<TStringProp>();
        break;
    case TypeKind::DynArray:
        refuse(PropDescription(info) + QStringLiteral(" dynamic array properties are not supported"));
        break;
    case TypeKind::Other:
        refuse(PropDescription(info));
        break;
    }
    // A TStringProp placed beside an Integer property, for example, matches no allowed class and
    // is refused.
    if (preCreated && !allowed)
        refuse(PropDescription(info) + QStringLiteral(" PropClass = ") + preCreated->GetClassName());

    TProp* prop = preCreated ? preCreated : made->create();
    // A class property's value is the prop itself, so it is standalone and its pointer is stored
    // in the model. Other props are bound and read-only when the property cannot be written.
    if (info.kind == TypeKind::Class) {
        AddPropEntry(&info, info.name, true, false, calculated, prop);
        info.storeObject(*this, prop);
    } else {
        AddPropEntry(&info, info.name, false, !info.writable, calculated, prop);
    }
}

void TModel::AddPropEntry(const PropInfo* info, const QString& name, bool standalone, bool readOnly,
                          bool calculated, TProp* prop)
{
    Check(prop != nullptr, QStringLiteral("%1.AddPropEntry: no prop for [%2]").arg(GetClassName(), name));
    // Added before SetupProp, so that if the setup throws the list already owns the prop and
    // destroys it.
    m_propList->Add(prop);
    prop->SetupProp(name, this, info, standalone, readOnly, calculated);
}

TProp* TModel::AddProp(const QString& name, const PropClass& propClass)
{
    Check(propClass.create != nullptr, QStringLiteral("%1.AddProp: %2 cannot be created").arg(GetClassName(), propClass.name));
    TProp* prop = propClass.create();
    // There is no descriptor behind this prop, so it must be standalone and hold its own value.
    AddPropEntry(nullptr, name, true, false, false, prop);
    return prop;
}

TDataProp* TModel::FindDataProp(const QString& name) const
{
    return FindProp<TDataProp>(name);
}

Ref<TProp> TModel::FindPropIntf(const QString& name) const
{
    // The reference can keep the prop beyond its model. It then has no owner, and reading a bound
    // value fails the owner check.
    return Ref<TProp>(FindProp<TProp>(name));
}

Ref<TDataProp> TModel::FindValueProp(const QString& name) const
{
    return Ref<TDataProp>(FindProp<TDataProp>(name));
}

void TModel::Clear()
{
    for (int i = 0; i < m_propList->Count(); ++i)
        m_propList->Items(i)->Clear();
    Changed();
}

void TModel::AssignTo(TProp* destination, bool includeCalculated)
{
    // Tested apart from the cast because the next message asks the destination for its class name.
    Check(destination != nullptr, GetClassName() + QStringLiteral(".AssignTo: no destination"));
    auto* model = dynamic_cast<TModel*>(destination);
    Check(model != nullptr, GetClassName() + QStringLiteral(".AssignTo: the destination ")
                                + destination->GetClassName() + QStringLiteral(" is not a model"));
    Changing();
    // Props are paired by index: with 5 and 3 props, indexes 0 to 2 are copied. A skipped
    // calculated prop still uses up its index, which keeps the pairs aligned. Names must match
    // exactly, case included, unlike in Find.
    const int count = std::min(m_propList->Count(), model->m_propList->Count());
    for (int i = 0; i < count; ++i) {
        TProp* source = m_propList->Items(i);
        if (source->IsCalculated() && !includeCalculated)
            continue;
        TProp* target = model->m_propList->Items(i);
        Check(source->GetName() == target->GetName(),
              QStringLiteral("%1.AssignTo: prop [%2] meets prop [%3] of %4 at index %5")
                  .arg(GetClassName(), source->GetName(), target->GetName(), model->GetClassName())
                  .arg(i));
        source->AssignTo(target, includeCalculated);
    }
    model->Changed();
}

} // namespace modelstuff
