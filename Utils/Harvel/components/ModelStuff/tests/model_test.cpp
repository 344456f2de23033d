/*
 * Checks the life of a model: building its props from a declared list, finding, copying, clearing
 * and cloning them, and destroying the whole while references are held. Several test models read
 * their declared properties or a pre-created class from globals, so a test sets those before it
 * makes the model. Failures are compared by their message text through contractFailureOf. The
 * tests on destruction count living props in g_alive and rely on the order in which owners and
 * references go out of scope.
 */
#include "samplemodels.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>

using namespace modelstuff;
using namespace modelstuff::test;

namespace {

// The message of the ContractFailure that the call raises.
QString contractFailureOf(const std::function<void()>& call)
{
    // Other exceptions pass through and fail the test, so an error of the wrong kind is not
    // mistaken for the expected one.
    try {
        call();
    } catch (const ContractFailure& failure) {
        return failure.message();
    }
    // No expected message has this text, so a call that raises nothing fails the comparison with a
    // readable reason.
    return QStringLiteral("(no contract failure)");
}

QStringList propNames(const TModel& model)
{
    QStringList names;
    for (int i = 0; i < model.PropList().Count(); ++i)
        names << model.PropList().Items(i)->GetName();
    return names;
}

// A model that counts its hooks.
class THookedModel : public TModel {
    MODELSTUFF_MODEL(THookedModel)
public:
    static const PropInfoList& DeclaredProps() { return TModel::DeclaredProps(); }
    void Changing() override { ++changing; }
    void Changed() override { ++changed; }
    int changing = 0;
    int changed = 0;
};

// A model whose property list comes from the test.
PropInfoList g_declared;
class TDeclaredModel : public TModel {
    MODELSTUFF_MODEL(TDeclaredModel)
public:
    // The list is consulted again for each new model, so assigning g_declared between two
    // constructions gives the same class different props.
    static const PropInfoList& DeclaredProps() { return g_declared; }
    std::int32_t A = 0;
    std::int32_t B = 0;
    std::int32_t C = 0;
    double D = 0;
    float F = 0;
    QString S;
};

// A string prop that counts how many of its kind are alive.
int g_alive = 0;
// Counts in its constructor and destructor, so a test can see when a prop is really destroyed and
// not merely released.
class TCountedStringProp : public TStringProp {
    MODELSTUFF_PROP_CLASS(TCountedStringProp)
public:
    TCountedStringProp() { ++g_alive; }
    ~TCountedStringProp() override { --g_alive; }
};

TEST(Model, AnEmptyModelHasNoPropsAndOnlyCallsItsHooks)
{
    auto source = Owned<THookedModel>::make();
    auto target = Owned<THookedModel>::make();
    EXPECT_EQ(source->PropList().Count(), 0);
    source->Clear();
    EXPECT_EQ(source->changed, 1);
    source->AssignTo(target.get(), true);
    // Changing runs on the source and Changed on the destination of a copy; the counts are totals
    // since construction, including the Clear above.
    EXPECT_EQ(source->changing, 1);
    EXPECT_EQ(target->changed, 1);
    // The copy may hold references while it runs but must leave none behind, or the model could
    // not be freed.
    EXPECT_EQ(source->RefCount(), 0);
}

TEST(Model, PropsAfterStartCalcFieldsAreCalculated)
{
    const PropInfo a = declare::Integer("A", &TDeclaredModel::A);
    const PropInfo b = declare::Integer("B", &TDeclaredModel::B);
    const PropInfo c = declare::Integer("C", &TDeclaredModel::C);
    struct Case {
        const char* name;
        PropInfoList declared;
        QStringList props;
        std::vector<bool> calculated;
    };
    // The first marker, in any letter case, yields no prop and makes those after it calculated; at
    // the front it affects the whole list. A second marker has no such role left and becomes a
    // prop of its own, so the last case has four props from five entries.
    const Case cases[] = {
        {"none", {a, b, c}, {"A", "B", "C"}, {false, false, false}},
        {"after A", {a, declare::StartCalcFields(), b, c}, {"A", "B", "C"}, {false, true, true}},
        {"any case", {a, declare::StartCalcFields("startCALCfields"), b, c}, {"A", "B", "C"}, {false, true, true}},
        {"first", {declare::StartCalcFields(), a}, {"A"}, {true}},
        {"twice", {a, declare::StartCalcFields(), b, declare::StartCalcFields("STARTCALCFIELDS"), c},
         {"A", "B", "STARTCALCFIELDS", "C"}, {false, true, true, true}},
    };
    for (const Case& test : cases) {
        // This must come before the model is made, because the props are created during
        // construction.
        g_declared = test.declared;
        auto model = Owned<TDeclaredModel>::make();
        std::vector<bool> calculated;
        for (int i = 0; i < model->PropList().Count(); ++i)
            calculated.push_back(model->PropList().Items(i)->IsCalculated());
        EXPECT_EQ(propNames(*model), test.props) << test.name;
        EXPECT_EQ(calculated, test.calculated) << test.name;
        model->Clear(); // the second marker is an ordinary, read-only prop
    }
}

TEST(Model, CopyingThreePropsIntoTwoCopiesTheFirstTwo)
{
    auto three = Owned<TThreeProps>::make();
    three->FileName = QStringLiteral("a.xml");
    three->Size = 12;
    three->Packed = true;
    auto two = Owned<TTwoProps>::make();
    // Props are paired by position up to the shorter list, so Packed has no partner and is
    // skipped.
    three->AssignTo(two.get(), false);
    EXPECT_EQ(two->FileName, QStringLiteral("a.xml"));
    EXPECT_EQ(two->Size, 12);

    auto back = Owned<TThreeProps>::make();
    two->AssignTo(back.get(), false);
    EXPECT_EQ(back->Size, 12);
    // In the other direction the surplus prop of the destination is left as it was.
    EXPECT_FALSE(back->Packed);
}

TEST(Model, CopyingCalculatedPropsOnlyWhenAsked)
{
    auto source = Owned<TSampleModel>::make();
    source->Total = 7;
    source->Count = 3;
    auto target = Owned<TSampleModel>::make();
    source->AssignTo(target.get(), false);
    EXPECT_EQ(target->Count, 3);
    // Total is a calculated prop, so a copy with false as second argument passes over it; the
    // second copy, with true, brings the 7 across.
    EXPECT_EQ(target->Total, 0);
    source->AssignTo(target.get(), true);
    EXPECT_EQ(target->Total, 7);
}

TEST(Model, ContractFailuresOfCopying)
{
    auto three = Owned<TThreeProps>::make();
    auto sample = Owned<TSampleModel>::make();
    auto prop = Owned<TStringProp>::make();
    struct Case { const char* name; std::function<void()> call; QString message; };
    // Copying needs a destination that is a model and whose props bear the same names at the same
    // positions; here the very first pair, FileName and Title, already differs.
    const Case cases[] = {
        {"no destination", [&] { three->AssignTo(nullptr, false); }, "TThreeProps.AssignTo: no destination"},
        {"not a model", [&] { three->AssignTo(prop.get(), false); },
         "TThreeProps.AssignTo: the destination TStringProp is not a model"},
        {"other names", [&] { three->AssignTo(sample.get(), false); },
         "TThreeProps.AssignTo: prop [FileName] meets prop [Title] of TSampleModel at index 0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(contractFailureOf(c.call), c.message) << c.name;
}

TEST(Model, FindByNameIgnoresCaseAndStartsAtTheLastFound)
{
    auto model = Owned<TThreeProps>::make();
    TProp* prop = model->FindProp(QStringLiteral("filename"));
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->GetName(), QStringLiteral("FileName"));
    EXPECT_EQ(model->FindProp<TIntegerProp>(QStringLiteral("SIZE"))->GetName(), QStringLiteral("Size"));
    // The prop exists, but the typed search gives null when it is not of the class asked for.
    EXPECT_EQ(model->FindProp<TIntegerProp>(QStringLiteral("FileName")), nullptr); // not of that class
    EXPECT_EQ(model->FindDataProp(QStringLiteral("Packed"))->GetName(), QStringLiteral("Packed"));
    EXPECT_EQ(model->FindProp(QStringLiteral("Missing")), nullptr);
    EXPECT_FALSE(model->FindValueProp(QStringLiteral("nothing")));

    // Two props of one name: the one reached first from the cursor.
    auto row = Owned<TModel>::make();
    TProp* first = row->AddProp<TStringProp>(QStringLiteral("X"));
    row->AddProp<TStringProp>(QStringLiteral("Y"));
    TProp* second = row->AddProp<TStringProp>(QStringLiteral("x"));
    // The list is X, Y, x at 0, 1 and 2. This search finds 0, the one for Y moves the cursor to 1,
    // and the next for X goes on from there and meets 2 before it would wrap round to 0. The last
    // search starts on 2 itself and so returns the same prop again.
    EXPECT_EQ(row->FindProp(QStringLiteral("X")), first);
    EXPECT_EQ(row->FindProp(QStringLiteral("Y"))->GetName(), QStringLiteral("Y"));
    EXPECT_EQ(row->FindProp(QStringLiteral("X")), second);
    EXPECT_EQ(row->FindProp(QStringLiteral("X")), second);
}

TEST(Model, PropListIndexOutsideIsAContractFailure)
{
    auto model = Owned<TTwoProps>::make();
    // Unlike an item index of an array prop, which raises an ordinary ModelError, a bad index here
    // is a contract failure.
    EXPECT_EQ(contractFailureOf([&] { model->PropList().Items(2); }), QStringLiteral("TPropList.Items: index 2 outside 0 - 1"));
    EXPECT_EQ(contractFailureOf([&] { model->PropList().Items(-1); }), QStringLiteral("TPropList.Items: index -1 outside 0 - 1"));
}

TEST(Model, DestroyingWhileReferencedFailsWithItsText)
{
    auto model = Owned<TTwoProps>::make();
    {
        // A reference to the prop list blocks freeing the model just as one to the model itself
        // does, and the message names the object that is still held.
        Ref<TPropList> list = model->GetPropList();
        // The count is checked before anything is destroyed, so the refused call leaves a model
        // that can still be used, as the next lines test.
        EXPECT_EQ(contractFailureOf([&] { model.free(); }), QStringLiteral("TPropList.ReferenceCount = 1"));
        ASSERT_NE(model.get(), nullptr); // left as it was
        EXPECT_EQ(model->PropList().Count(), 2);
    }
    {
        Ref<TModel> self(model.get());
        EXPECT_EQ(contractFailureOf([&] { model.free(); }), QStringLiteral("TTwoProps.ReferenceCount = 1"));
    }
    // Both inner scopes have ended and released their references, so the same call now succeeds
    // and empties the owner.
    model.free();
    EXPECT_EQ(model.get(), nullptr);

    auto prop = Owned<TStringProp>::make();
    // Both references are declared after prop and therefore released before its owner goes, which
    // lets the test end with a count of 0.
    Ref<TStringProp> held(prop.get());
    Ref<TStringProp> again = held;
    EXPECT_EQ(contractFailureOf([&] { prop.free(); }), QStringLiteral("TStringProp.ReferenceCount = 2"));
}

TEST(Model, ReferencesNeverFreeAPropButAdvDestroyWaitsForTheLast)
{
    // The counter is global and shared with other tests, so it starts from a known value here.
    g_alive = 0;
    auto model = Owned<TModel>::make();
    TProp* prop = model->AddProp<TCountedStringProp>(QStringLiteral("Name"));
    {
        // The count rises to 1 and falls back to 0, yet the prop lives on, because it belongs to
        // the model and not to its references.
        Ref<TProp> ref(prop);
    }
    EXPECT_EQ(g_alive, 1); // the last release did not free it
    EXPECT_EQ(prop->Owner(), model.get());

    Ref<TProp> held(prop);
    model.free(); // the prop list destroys its props: this one waits for its reference
    // A reference to a single prop does not stop the model from being freed, but it keeps that
    // prop alive, marked as destroying and without an owner.
    EXPECT_EQ(g_alive, 1);
    EXPECT_TRUE(held->Destroying());
    EXPECT_EQ(held->Owner(), nullptr);
    // The prop is already marked for destruction, so this time the last release does free it.
    held.reset();
    EXPECT_EQ(g_alive, 0);
}

TEST(Model, AnOwnerGoingWhileReferencedLeavesTheModelToTheLastReference)
{
    g_alive = 0;
    // Declared outside the block so that the reference outlives the owner.
    Ref<TModel> held;
    {
        auto model = Owned<TModel>::make();
        model->AddProp<TCountedStringProp>(QStringLiteral("Name"));
        // When the block ends, the owner goes out of scope with this reference open. No failure is
        // raised as with an explicit free; destruction is put off until the reference is released.
        held = Ref<TModel>(model.get());
    }
    EXPECT_EQ(g_alive, 1);
    EXPECT_TRUE(held->Destroying());
    // Until then the model is whole: its prop can still be found and still names it as owner.
    EXPECT_EQ(held->FindProp<TStringProp>(QStringLiteral("name"))->Owner(), held.get());
    held.reset();
    EXPECT_EQ(g_alive, 0);
}

TEST(Model, PropsOfEveryKindAreBoundOrStandalone)
{
    auto model = Owned<TSampleModel>::make();
    struct Case { const char* name; QString className; bool standalone; };
    // The entries follow the order in which TSampleModel declares its props. Those bound to plain
    // members such as Title are not standalone, while those the model holds as prop objects, such
    // as Seen or Items, are.
    const Case cases[] = {
        {"Title", "TStringProp", false}, {"Weight", "TFloatProp", false}, {"Ratio", "TFloatProp", false},
        {"Count", "TIntegerProp", false},
        {"Smoker", "TBooleanProp", false}, {"Color", "TEnumProp", false}, {"Markers", "TSetProp", false},
        {"Seen", "TDateTimeProp", true}, {"Birth", "TDateProp", true}, {"Drawn", "TTimeProp", true},
        {"Scan", "TBinaryProp", true}, {"Remark", "TStringProp", true}, {"Main", "TSampleItem", true},
        {"Items", "TSampleItemList", true}, {"Total", "TIntegerProp", false},
    };
    // A fatal check, because the loop uses the prop index to read the table and a longer prop list
    // would run past its end.
    ASSERT_EQ(model->PropList().Count(), int(std::size(cases)));
    for (int i = 0; i < model->PropList().Count(); ++i) {
        const TProp* prop = model->PropList().Items(i);
        EXPECT_EQ(prop->GetName(), QLatin1String(cases[i].name));
        EXPECT_EQ(prop->GetClassName(), cases[i].className) << cases[i].name;
        EXPECT_EQ(prop->IsStandalone(), cases[i].standalone) << cases[i].name;
        EXPECT_EQ(prop->Owner(), model.get());
        EXPECT_TRUE(prop->IsInitialized());
    }
    // Class-typed props are stored into the model's members.
    EXPECT_EQ(model->Seen, model->FindProp(QStringLiteral("Seen")));
    EXPECT_EQ(model->Items, model->FindProp(QStringLiteral("Items")));
    EXPECT_EQ(model->Main->Owner(), model.get());
    EXPECT_TRUE(model->Scan->IsBinary());
}

TEST(Model, UnfitPropertiesFailModelCreation)
{
    struct Case { const char* name; PropInfoList declared; QString message; };
    // A property is refused while the model is being created, with its class and name in brackets.
    // Floating-point members must be double, and a class property must name a prop class; a kind
    // without a text of its own gives just the bracketed name.
    const Case cases[] = {
        {"dynamic array", {declare::Unsupported("Values", TypeKind::DynArray, "TIntegerDynArray")},
         "Property: [TDeclaredModel.Values] dynamic array properties are not supported"},
        {"other kind", {declare::Unsupported("Key", TypeKind::Other, "Int64")}, "Property: [TDeclaredModel.Key]"},
        {"single", {declare::Single("F", &TDeclaredModel::F)},
         "Property: [TDeclaredModel.F] must be of type Double, not Single"},
        {"not a prop class", {declare::Unsupported("List", TypeKind::Class, "TStringList")},
         "Property: [TDeclaredModel.List] the class TStringList is not a prop class"},
    };
    for (const Case& c : cases) {
        g_declared = c.declared;
        EXPECT_EQ(contractFailureOf([] { Owned<TDeclaredModel>::make(); }), c.message) << c.name;
    }
}

// A model that pre-creates a prop for one of its properties.
PropClass const* g_preCreate = nullptr;
class TPreCreatingModel : public TDeclaredModel {
    MODELSTUFF_MODEL(TPreCreatingModel)
public:
    static const PropInfoList& DeclaredProps() { return g_declared; }
    // Runs before the props are created and puts a ready prop in the place of the first declared
    // property, which is then used instead of a new one. It needs at least one declared property
    // and a g_preCreate that is already set.
    void BeforeCreateProps() override { PendingProps[0].second = g_preCreate->create(); }
};

TEST(Model, PreCreatedPropsMustFitTheProperty)
{
    struct Case { PropInfo info; const PropClass* preCreated; QString failure; };
    // Another class is accepted if it fits the property: an enumeration prop for an integer, a
    // date prop for a double, a binary prop for a text. A string prop for an integer is refused,
    // and the message names the class that was supplied.
    const Case cases[] = {
        {declare::Integer("A", &TDeclaredModel::A), &PropClass::Of<TEnumProp>(), {}},
        {declare::Float("D", &TDeclaredModel::D), &PropClass::Of<TDateProp>(), {}},
        {declare::String("S", &TDeclaredModel::S), &PropClass::Of<TBinaryProp>(), {}},
        {declare::Integer("A", &TDeclaredModel::A), &PropClass::Of<TStringProp>(),
         "Property: [TPreCreatingModel.A] PropClass = TStringProp"},
        {declare::Float("D", &TDeclaredModel::D), &PropClass::Of<TIntegerProp>(),
         "Property: [TPreCreatingModel.D] PropClass = TIntegerProp"},
    };
    for (const Case& c : cases) {
        g_declared = {c.info};
        g_preCreate = c.preCreated;
        if (c.failure.isEmpty()) {
            auto model = Owned<TPreCreatingModel>::make();
            EXPECT_EQ(model->PropList().Items(0)->GetClassName(), c.preCreated->name);
        } else {
            EXPECT_EQ(contractFailureOf([] { Owned<TPreCreatingModel>::make(); }), c.failure);
        }
    }
}

// An extension that records the models it was called with.
class TRecordingExtension : public TModelExtension {
public:
    // Notes the number of props at the moment of the call, which shows whether the model was
    // complete by then.
    void Extend(TModel& model) override { calls.push_back({&model, model.PropList().Count()}); }
    std::vector<std::pair<TModel*, int>> calls;
};

class TExtendedModel : public TThreeProps {
    MODELSTUFF_MODEL(TExtendedModel)
public:
    static const PropInfoList& DeclaredProps() { return TThreeProps::DeclaredProps(); }
    static std::shared_ptr<TRecordingExtension> extension;
    // The extension is registered before any prop exists but called later. Adding it twice gives
    // two calls, since repeated entries are not merged.
    void BeforeCreateProps() override
    {
        Extensions.push_back(extension);
        Extensions.push_back(extension);
    }
};
std::shared_ptr<TRecordingExtension> TExtendedModel::extension;

TEST(Model, ExtensionsAreCalledOnceConstructionIsDone)
{
    // Set before the model is made, because the hook that registers it runs during construction.
    TExtendedModel::extension = std::make_shared<TRecordingExtension>();
    auto model = Owned<TExtendedModel>::make();
    // Both calls must see this very model with its three props in place.
    const std::vector<std::pair<TModel*, int>> expected = {{model.get(), 3}, {model.get(), 3}};
    EXPECT_EQ(TExtendedModel::extension->calls, expected);
}

TEST(Model, ReadOnlyPropertiesGiveReadOnlyProps)
{
    auto model = Owned<TReadOnly>::make();
    auto* prop = model->FindProp<TIntegerProp>(QStringLiteral("answer"));
    ASSERT_NE(prop, nullptr);
    EXPECT_TRUE(prop->IsReadOnly());
    prop->SetValue(7); // ignored
    // The store is passed over without an error, whereas SetAsVariant on a read-only prop raises a
    // contract failure.
    EXPECT_EQ(prop->GetValue(), 42);
    EXPECT_EQ(prop->GetAsText(), QStringLiteral("42"));
}

TEST(Model, ClearGivesBoundDefaultsAndStandaloneNulls)
{
    auto model = Owned<TSampleModel>::make();
    // Gives the members and props values first, so that the checks below show the work of Clear
    // and not the initial state.
    model->Fill();
    model->Clear();
    EXPECT_EQ(model->Title, QString());
    EXPECT_EQ(model->Count, 0);
    EXPECT_FALSE(model->Smoker);
    EXPECT_EQ(model->Color, TColor::Red);
    EXPECT_TRUE(model->Seen->IsNull());
    EXPECT_TRUE(model->Scan->IsNull());
    // The array loses its items, while the nested model Main stays in place and has its own props
    // cleared.
    EXPECT_EQ(model->Items->Count(), 0);
    EXPECT_EQ(model->Main->Caption, QString());
}

TEST(Model, CloneCopiesAModel)
{
    auto model = Owned<TSampleModel>::make();
    model->Fill();
    // The clone is a new object that belongs to the caller, so it goes straight into an owner; the
    // cast holds because a clone has the class of its source.
    Owned<TSampleModel> clone(static_cast<TSampleModel*>(CloneProp(*model)));
    // Name and owner describe a place in a model and are not copied, so the clone stands alone.
    EXPECT_EQ(clone->GetName(), QString());
    EXPECT_EQ(clone->Owner(), nullptr);
    EXPECT_EQ(clone->Title, model->Title);
    EXPECT_EQ(clone->Items->Count(), 2);
    // Items are copied along with their content, not just counted.
    EXPECT_EQ(clone->Items->Items<TSampleItem>(1)->Caption, QStringLiteral("b"));
    EXPECT_EQ(clone->Total, 0); // calculated props are not cloned
}

} // namespace
