/*
 * Checks how an array prop holds, orders, copies and hands over its items, with small tests of the
 * text-and-number list and of two helper functions at the end. Tests of the array build a fresh
 * TSampleModel, put items into its Items prop through AddNew or Add, and read the captions back in
 * index order to compare them. Two kinds of error are kept apart: a bad index is an ordinary
 * ModelError, while a wrong class or a missing prop is a ContractFailure.
 */
#include "samplemodels.h"

#include "modelutils.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace modelstuff;
using namespace modelstuff::test;

namespace {

QStringList captions(const TArrayProp& array)
{
    QStringList list;
    for (int i = 0; i < array.Count(); ++i)
        list << array.Items<TSampleItem>(i)->Caption;
    return list;
}

// Appends without clearing first, so a caller that wants exactly these names must start from an
// empty array.
void fill(TArrayProp& array, const QStringList& names)
{
    for (const QString& name : names)
        array.AddNew<TSampleItem>()->Caption = name;
}

TEST(ArrayProp, IndexOutsideTheItemsIsAnError)
{
    auto model = Owned<TSampleModel>::make();
    TSampleItemList& items = *model->Items;
    // The upper bound in the message is the count less one, so an empty array reports the range 0
    // - -1.
    struct Case { int count; int index; const char* message; };
    const Case cases[] = {
        {0, 0, "Index [0] out of bounds [0 - -1]"},
        {3, 3, "Index [3] out of bounds [0 - 2]"},
        {3, -1, "Index [-1] out of bounds [0 - 2]"},
    };
    for (const Case& c : cases) {
        // The cases share one model, so the items of the case before must go first.
        items.Clear();
        for (int i = 0; i < c.count; ++i)
            items.AddNew();
        // The unary plus turns each lambda into a plain function pointer; without it the two would
        // have different types and could not stand in one braced list.
        for (auto call : {+[](TArrayProp& a, int i) { a.Items(i); }, +[](TArrayProp& a, int i) { a.Delete(i); }}) {
            try {
                call(items, c.index);
                ADD_FAILURE() << c.message;
            } catch (const ContractFailure&) {
                ADD_FAILURE() << "an ordinary error expected: " << c.message;
            } catch (const ModelError& error) {
                EXPECT_EQ(error.message().toStdString(), c.message);
            }
        }
        // Neither the refused read nor the refused Delete may have changed the list.
        EXPECT_EQ(items.Count(), c.count);
    }
}

TEST(ArrayProp, ItemsMustBeOfTheItemClassExactly)
{
    auto model = Owned<TSampleModel>::make();
    TSampleItem* descendant = TAdvInterfacedObject::New<TSampleItemDescendant>();
    try {
        // Add compares the exact class, so even a descendant is refused; the message gives the
        // class offered, then the class expected.
        model->Items->Add(descendant);
        ADD_FAILURE();
    } catch (const ContractFailure& failure) {
        EXPECT_EQ(failure.message(), QStringLiteral("TSampleItemDescendant:TSampleItem"));
    }
    // A refused item still belongs to the caller and has to be freed here, unlike the accepted one
    // below, which stays with the list.
    TAdvInterfacedObject::Free(descendant);
    EXPECT_EQ(model->Items->Count(), 0);

    TSampleItem* item = TAdvInterfacedObject::New<TSampleItem>();
    model->Items->Add(item);
    EXPECT_EQ(model->Items->Items(0), item);
}

TEST(ArrayProp, AnArrayWithoutItemClassFailsSetUp)
{
    auto row = Owned<TModel>::make();
    try {
        // A bare TArrayProp names no item class, which is noticed when the prop is added to a row
        // and not at the first AddNew.
        row->AddProp<TArrayProp>(QStringLiteral("Loose"));
        ADD_FAILURE();
    } catch (const ContractFailure& failure) {
        EXPECT_EQ(failure.message(), QStringLiteral("TArrayProp"));
    }
}

TEST(ArrayProp, DeleteMovesTheLaterItemsDown)
{
    auto model = Owned<TSampleModel>::make();
    fill(*model->Items, {"a", "b", "c"});
    model->Items->Delete(0);
    EXPECT_EQ(captions(*model->Items), (QStringList{"b", "c"}));
    // After the first Delete the list is b, c, so index 1 now means c and b remains.
    model->Items->Delete(1);
    EXPECT_EQ(captions(*model->Items), (QStringList{"b"}));
}

TEST(ArrayProp, ClearWithoutOwningKeepsTheItems)
{
    auto model = Owned<TSampleModel>::make();
    fill(*model->Items, {"a", "b"});
    // The pointers are saved before Clear, because afterwards the list no longer knows the items
    // and the test must free them itself.
    TProp* a = model->Items->Items(0);
    TProp* b = model->Items->Items(1);
    model->Items->OwnsItems = false;
    model->Items->Clear();
    EXPECT_EQ(model->Items->Count(), 0);
    EXPECT_EQ(static_cast<TSampleItem*>(a)->Caption, QStringLiteral("a")); // still alive
    TAdvInterfacedObject::Free(a);
    TAdvInterfacedObject::Free(b);
    // Owning is switched on again before filling, so that the new item is the list's to free.
    model->Items->OwnsItems = true;
    fill(*model->Items, {"c"});
    EXPECT_EQ(captions(*model->Items), (QStringList{"c"}));
}

TEST(ArrayProp, AddNewCallsOnNewItem)
{
    auto model = Owned<TSampleModel>::make();
    std::vector<TProp*> made;
    model->Items->OnNewItem = [&](TProp* item) { made.push_back(item); };
    TProp* item = model->Items->AddNew();
    // One call is expected, with the same item that AddNew returns.
    EXPECT_EQ(made, std::vector<TProp*>{item});
}

TEST(ArrayProp, AFailingNewItemHandlerLeavesTheItemInTheList)
{
    auto model = Owned<TSampleModel>::make();
    model->Items->OnNewItem = [](TProp*) { throw ModelError(QStringLiteral("no columns")); };
    // The item enters the list before the handler runs, so the exception costs the caller the
    // returned pointer but the list still holds the item.
    EXPECT_THROW(model->Items->AddNew(), ModelError);
    EXPECT_EQ(model->Items->Count(), 1);
}

TEST(ArrayProp, CopyGivesTheDestinationNewEqualItems)
{
    auto source = Owned<TSampleModel>::make();
    auto target = Owned<TSampleModel>::make();
    fill(*source->Items, {"a", "b"});
    fill(*target->Items, {"old"});
    // The copy replaces the destination's content: "old" is gone afterwards, and the captions
    // match although the item objects differ.
    source->Items->AssignTo(target->Items, false);
    EXPECT_EQ(captions(*target->Items), (QStringList{"a", "b"}));
    EXPECT_NE(target->Items->Items(0), source->Items->Items(0));

    try {
        source->Items->AssignTo(source->Main, false);
        ADD_FAILURE();
    } catch (const ContractFailure& failure) {
        EXPECT_EQ(failure.message(), QStringLiteral("TSampleItem"));
    }
}

TEST(ArrayProp, Sort)
{
    auto model = Owned<TSampleModel>::make();
    int calls = 0;
    // The first argument is a tag that is handed back to the callback with each comparison.
    const TModelCompareFunc byCaption = MakeCompareFunc(1, [&](TProp* a, TProp* b, int tag) {
        ++calls;
        EXPECT_EQ(tag, 1);
        return static_cast<TSampleItem*>(a)->Caption.compare(static_cast<TSampleItem*>(b)->Caption);
    });
    model->Items->Sort(byCaption);
    EXPECT_EQ(calls, 0); // an empty array calls no compare function

    // The orders cover one item, a swapped pair and a longer list with a repeated caption.
    const QStringList orders[] = {{"c", "a", "b"}, {"a"}, {"b", "a"}, {"e", "d", "c", "b", "a", "a", "f"}};
    for (const QStringList& order : orders) {
        model->Items->Clear();
        fill(*model->Items, order);
        model->Items->Sort(byCaption);
        QStringList sorted = order;
        sorted.sort();
        EXPECT_EQ(captions(*model->Items), sorted);
    }
    // A default-constructed compare function has no callback to run, so Compare raises a contract
    // failure.
    EXPECT_THROW(TModelCompareFunc().Compare(nullptr, nullptr), ContractFailure);
}

TEST(ArrayProp, MovingProps)
{
    auto source = Owned<TSampleModel>::make();
    auto target = Owned<TSampleModel>::make();
    auto other = Owned<TModel>::make();
    auto* otherList = other->AddProp<TOtherItemList>(QStringLiteral("Others"));
    struct Case { const char* name; TProp* source; TProp* destination; QString message; };
    const Case cases[] = {
        {"no source", nullptr, target->Items, "MoveProp: no source"},
        {"no destination", source->Items, nullptr, "MoveProp: no destination"},
        {"the same", source->Items, source->Items, "MoveProp: source and destination are the same TSampleItemList"},
        {"other classes", source->Items, otherList, "MoveProp: TSampleItemList into TOtherItemList"},
    };
    for (const Case& c : cases) {
        try {
            // Each case breaks one precondition: both props must be given, be different objects
            // and be of the same class.
            MoveProp(c.source, c.destination, false);
            ADD_FAILURE() << c.name;
        } catch (const ContractFailure& failure) {
            EXPECT_EQ(failure.message(), c.message) << c.name;
        }
    }

    // A list built on its own is handed over and freed.
    TSampleItemList* built = TAdvInterfacedObject::New<TSampleItemList>();
    fill(*built, {"x", "y"});
    // TransferProp takes over the list as well as its content, so built must not be used or freed
    // after this.
    TransferProp(built, target->Items);
    EXPECT_EQ(captions(*target->Items), (QStringList{"x", "y"}));
}

TEST(StrAndIntList, AddClearAndBounds)
{
    TStrAndIntList list;
    list.Add(QStringLiteral("Red"), 0);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    list.Add(QStringLiteral("Blue"), 2);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0).GetStr(), QStringLiteral("Blue"));
    EXPECT_EQ(list.Items(0).GetInt(), 2);
    EXPECT_THROW(list.Items(1), ContractFailure);
}

TEST(ModelUtils, PosFromAndTimePart)
{
    // Positions count from 1 and 0 means not found. In "a&b&c" a search from 3 finds the second &
    // at 4, measured from the start of the text; a start beyond the end, such as 9, gives 0, while
    // a start of 0 raises a RangeError.
    struct Case { const char* sought; const char* text; qsizetype start; qsizetype position; };
    const Case cases[] = {
        {"&", "a&b&c", 1, 2}, {"&", "a&b&c", 3, 4}, {"&", "a&b&c", 5, 0}, {"&", "a&b&c", 9, 0}, {"bc", "abc", 1, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PosFrom(c.sought, c.text, c.start), c.position) << c.text << " " << c.start;
    EXPECT_THROW(PosFrom("a", "a", 0), RangeError);
    EXPECT_EQ(TimePart(38000.75), 0.75);
    // The sign is kept: -1.25 gives -0.25, not 0.75.
    EXPECT_EQ(TimePart(-1.25), -0.25);
}

} // namespace
