#pragma once
// Models: objects whose declared properties are mirrored by props, one per
// property, which the model creates from its class's property descriptors.
// Every model offers the same operations (find a prop by name, clear, copy),
// so generic code (the XML storage) handles any model class.
//
// A model class:
//   class TFileInfo : public TModel {
//       MODELSTUFF_MODEL(TFileInfo)
//   public:
//       static const PropInfoList& DeclaredProps();
//       QString FileName;
//       std::int32_t Size = 0;
//   };
#include "prop.h"
#include "propinfo.h"

#include <memory>
#include <utility>
#include <vector>

namespace modelstuff {

class TDataProp;

// The props of a model, in declaration order; owns them.
class TPropList final : public TAdvInterfacedObject {
    MODELSTUFF_CLASS_NAME(TPropList)
public:
    TPropList();

    // Appends; the list owns the prop from then on.
    void Add(TProp* prop);
    // Room for this many props in all (a model knows how many it declares).
    void Reserve(int count) { m_props.reserve(std::size_t(count)); }
    // The prop of the name, compared without regard to case. The search
    // starts at the prop found last and wraps around, so props looked up in
    // their declared order are found at once.
    bool Find(const QString& name, TProp*& prop);
    int Count() const { return int(m_props.size()); }
    // Contract failure outside 0 .. Count() - 1.
    TProp* Items(int index) const;

protected:
    ~TPropList() override;
    bool FreeOnLastRelease() const override { return false; }

private:
    std::vector<TProp*> m_props;
    int m_findCursor = 0;
};

// Called with each new model at the end of its construction.
class TModelExtension {
public:
    virtual ~TModelExtension() = default;
    virtual void Extend(TModel& model) = 0;
};

#define MODELSTUFF_MODEL(Class)                                                \
    MODELSTUFF_PROP_CLASS(Class)                                               \
public:                                                                        \
    const ::modelstuff::PropInfoList& GetDeclaredProps() const override        \
    {                                                                          \
        return Class::DeclaredProps();                                         \
    }                                                                          \
                                                                               \
private:

class TModel : public TProp {
    MODELSTUFF_PROP_CLASS(TModel)
public:
    TModel();

    // The descriptors of the model class (none for TModel itself).
    static const PropInfoList& DeclaredProps();
    virtual const PropInfoList& GetDeclaredProps() const { return DeclaredProps(); }

    // A standalone prop of the class appended under the name (no check for
    // a name already present): for rows whose columns are known only at run
    // time.
    TProp* AddProp(const QString& name, const PropClass& propClass);
    template <class P>
    P* AddProp(const QString& name) { return static_cast<P*>(AddProp(name, PropClass::Of<P>())); }

    // The prop of the name (without regard to case), when it is of class P
    // or a descendant; none otherwise.
    template <class P = TProp>
    P* FindProp(const QString& name) const
    {
        TProp* prop = nullptr;
        return m_propList->Find(name, prop) ? dynamic_cast<P*>(prop) : nullptr;
    }
    TDataProp* FindDataProp(const QString& name) const;
    // The same as counted references.
    Ref<TProp> FindPropIntf(const QString& name) const;
    Ref<TDataProp> FindValueProp(const QString& name) const;
    Ref<TPropList> GetPropList() const { return Ref<TPropList>(m_propList); }
    TPropList& PropList() const { return *m_propList; }

    // Clears every prop in order, then Changed.
    void Clear() override;
    // Copies prop by prop into a model of the same prop names (as far as the
    // shorter prop list reaches); calculated props only when asked.
    void AssignTo(TProp* destination, bool includeCalculated) override;

    // Hooks: before the props are created (a descendant may place a
    // pre-created prop beside a descriptor in PendingProps), and at the first
    // activation of one of its data props.
    virtual void BeforeCreateProps() {}
    virtual void PropActivated(TProp* prop) { (void)prop; }

protected:
    ~TModel() override;
    void AfterConstruction() override;
    void CheckDestroyable() const override;

    // Descriptors and pre-created props while the props are being created.
    std::vector<std::pair<const PropInfo*, TProp*>> PendingProps;
    std::vector<std::shared_ptr<TModelExtension>> Extensions;

private:
    void CreatePropForPropInfo(const PropInfo& info, bool calculated, TProp* preCreated);
    void AddPropEntry(const PropInfo* info, const QString& name, bool standalone, bool readOnly,
                      bool calculated, TProp* prop);
    QString PropDescription(const PropInfo& info) const;

    TPropList* m_propList = nullptr;
};

} // namespace modelstuff
