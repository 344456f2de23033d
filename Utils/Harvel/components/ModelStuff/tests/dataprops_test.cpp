/*
 * Checks how single data props convert, limit, store and announce their values. Standalone props
 * are added to a plain TModel row and keep their own value, which may be null; bound props of
 * TBoundModel and TSampleModel read and write a member of the model and are never null. Values
 * enter by several routes with different rules: text that does not convert is dropped, SetValue on
 * a bound prop raises a RangeError outside the declared range, and SetAsVariant needs an activated
 * prop and adjusts the value to its limits.
 */
#include "samplemodels.h"

#include "modelutils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace modelstuff;
using namespace modelstuff::test;

namespace {

// A model of bound props with ranges, for the bound stores.
class TBoundModel : public TModel {
    MODELSTUFF_MODEL(TBoundModel)
public:
    static const PropInfoList& DeclaredProps()
    {
        // Built at the first call and then shared by the models of this class. An entry ties a
        // prop name to a member, and the two numbers or colors are the inclusive bounds of the
        // store.
        static const PropInfoList props = {
            declare::Integer("Percent", &TBoundModel::Percent, 0, 100),
            declare::Enumeration("Color", &TBoundModel::Color, TColor::Red, TColor::Blue, "TColor"),
            declare::Boolean("Flag", &TBoundModel::Flag),
            declare::String("Text", &TBoundModel::Text),
        };
        return props;
    }
    // The props work directly on these members, so the initial values here are what a prop reads
    // before its first store.
    std::int32_t Percent = 0;
    TColor Color = TColor::Red;
    bool Flag = false;
    QString Text;
};

// Each prop type's text in and out, on a standalone prop of a row.
TEST(DataProps, TextConversionOfEveryType)
{
    struct Case {
        const PropClass& propClass;
        const char* text;     // given to SetAsText
        const char* expected; // GetAsText afterwards; nullptr: still null
    };
    // Numbers may have spaces around them, "$" starts a hexadecimal integer ($1F is 31), and
    // 4000000000 does not fit 32 bits, so the prop stays null. Floats come back with up to 18
    // significant digits, which is why 0.1 returns with a trailing 6. A Boolean reads a number, so
    // 2 becomes 1 while the word true is refused. Empty text is 0 for a float, 30 December 1899
    // for a date, but no value for an integer. Dates need a four-digit year.
    const Case cases[] = {
        {PropClass::Of<TStringProp>(), "Sample \"Jr\"", "Sample \"Jr\""},
        {PropClass::Of<TStringProp>(), "", ""},
        {PropClass::Of<TFloatProp>(), "65.5", "65.5"},
        {PropClass::Of<TFloatProp>(), " 0.1 ", "0.100000000000000006"},
        {PropClass::Of<TFloatProp>(), "", "0"},
        {PropClass::Of<TFloatProp>(), "1,5", nullptr},
        {PropClass::Of<TIntegerProp>(), "-42", "-42"},
        {PropClass::Of<TIntegerProp>(), "$1F", "31"},
        {PropClass::Of<TIntegerProp>(), "", nullptr},
        {PropClass::Of<TIntegerProp>(), "abc", nullptr},
        {PropClass::Of<TIntegerProp>(), "4000000000", nullptr},
        {PropClass::Of<TBooleanProp>(), "1", "1"},
        {PropClass::Of<TBooleanProp>(), "2", "1"},
        {PropClass::Of<TBooleanProp>(), "0", "0"},
        {PropClass::Of<TBooleanProp>(), "true", nullptr},
        {PropClass::Of<TDateTimeProp>(), "01/14/2004 12:00:00", "01/14/2004 12:00:00"},
        {PropClass::Of<TDateTimeProp>(), "01/14/2004", "01/14/2004"},
        {PropClass::Of<TDateTimeProp>(), "01/14/04", nullptr},
        {PropClass::Of<TDateProp>(), "03/07/1975", "03/07/1975"},
        {PropClass::Of<TDateProp>(), "", "12/30/1899"},
        {PropClass::Of<TTimeProp>(), "06:30:15", "06:30:15"},
        {PropClass::Of<TTimeProp>(), "6:30 PM", "18:30:00"},
        {PropClass::Of<TEnumProp>(), "2", "2"},
        {PropClass::Of<TSetProp>(), "5", "5"},
        {PropClass::Of<TBinaryProp>(), "\n\xff", "\n\xff"},
    };
    for (const Case& c : cases) {
        auto row = Owned<TModel>::make();
        // The class is chosen at run time, so AddProp returns a general prop; the cast holds
        // because the table lists data props alone.
        auto* prop = static_cast<TDataProp*>(row->AddProp(QStringLiteral("Value"), c.propClass));
        EXPECT_TRUE(prop->IsNull());
        // Latin-1 maps the byte 0xFF to one character; read as UTF-8, that lone byte would be
        // invalid and the binary case would lose it.
        const QString text = QString::fromLatin1(c.text);
        prop->SetAsText(text);
        const std::string where = c.propClass.name.toStdString() + " <" + c.text + ">";
        if (c.expected) {
            EXPECT_FALSE(prop->IsNull()) << where;
            EXPECT_EQ(prop->GetAsText(), QString::fromLatin1(c.expected)) << where;
        } else {
            EXPECT_TRUE(prop->IsNull()) << where;
        }
    }
}

TEST(DataProps, TextThatDoesNotConvertKeepsTheValue)
{
    auto row = Owned<TModel>::make();
    auto* number = row->AddProp<TIntegerProp>(QStringLiteral("N"));
    number->SetValue(5);
    // A failed conversion raises nothing here and leaves the 5 in place.
    number->SetAsText(QStringLiteral("abc"));
    EXPECT_EQ(number->GetValue(), 5);
    // Empty text counts as text that does not convert for an integer, unlike for the date below.
    number->SetAsText(QString());
    EXPECT_EQ(number->GetValue(), 5);

    auto* date = row->AddProp<TDateProp>(QStringLiteral("D"));
    date->SetValue(38000);
    date->SetAsText(QString()); // the converter reads empty text as 0
    EXPECT_EQ(date->GetValue(), 0.0);
    // Day 0 is a stored value, distinct from null.
    EXPECT_FALSE(date->IsNull());
}

TEST(DataProps, DateAndTimePropsKeepTheirPartOfTheValue)
{
    auto row = Owned<TModel>::make();
    auto* date = row->AddProp<TDateProp>(QStringLiteral("D"));
    auto* time = row->AddProp<TTimeProp>(QStringLiteral("T"));
    auto* both = row->AddProp<TDateTimeProp>(QStringLiteral("DT"));
    // 38000.75 is day 38000 at 18:00. The date prop keeps 38000, the time prop 0.75 and the
    // date-time prop both; these fractions are exact in binary, so plain equality is enough.
    date->SetValue(38000.75);
    time->SetValue(38000.75);
    both->SetValue(38000.75);
    EXPECT_EQ(date->GetValue(), 38000.0);
    EXPECT_EQ(time->GetValue(), 0.75);
    EXPECT_EQ(both->GetValue(), 38000.75);
    EXPECT_EQ(date->GetAsVariant().type(), PropValue::Type::DateTime);
    // Limits are cut to whole days like the values, so that the two compare on the same footing.
    date->SetMaxValue(38000.75);
    EXPECT_EQ(date->GetMaxValue(), 38000.0);
}

TEST(DataProps, BoundPropsAreNeverNull)
{
    auto model = Owned<TSampleModel>::make();
    TStringProp* bound = model->FindProp<TStringProp>(QStringLiteral("Title"));
    model->Title = QStringLiteral("x");
    // The prop has no storage beyond the model's QString, which cannot express null, so Clear can
    // just write the empty default.
    bound->Clear();
    EXPECT_EQ(bound->GetValue(), QString());
    EXPECT_FALSE(bound->IsNull());
    bound->StoreVariant(PropValue::Null()); // a null store writes the default
    EXPECT_FALSE(bound->IsNull());

    // Remark is standalone and holds its own value, so both Clear and a null store really make it
    // null.
    model->Remark->SetValue(QStringLiteral("y"));
    model->Remark->Clear();
    EXPECT_TRUE(model->Remark->IsNull());
    model->Remark->StoreVariant(PropValue::Null());
    EXPECT_TRUE(model->Remark->IsNull());
    EXPECT_THROW(model->Remark->GetValue(), ConversionError); // callers test IsNull first
}

TEST(DataProps, BoundStoresWriteTheModelsMembers)
{
    auto model = Owned<TBoundModel>::make();
    auto* percent = model->FindProp<TIntegerProp>(QStringLiteral("Percent"));
    auto* color = model->FindProp<TEnumProp>(QStringLiteral("Color"));
    auto* flag = model->FindProp<TBooleanProp>(QStringLiteral("Flag"));
    auto* text = model->FindProp<TStringProp>(QStringLiteral("Text"));
    percent->StoreVariant(99.9); // truncated toward zero
    EXPECT_EQ(model->Percent, 99);
    // Beyond the declared 0 to 100 SetValue raises an error instead of adjusting the value, and
    // the member keeps the 99 stored before.
    EXPECT_THROW(percent->SetValue(101), RangeError);
    EXPECT_THROW(percent->SetValue(-1), RangeError);
    EXPECT_EQ(model->Percent, 99);
    color->SetValue(2);
    EXPECT_EQ(model->Color, TColor::Blue);
    // The declared range ends at Blue, whose ordinal is 2, so 3 is the first value refused.
    EXPECT_THROW(color->SetValue(3), RangeError);
    flag->StoreVariant(true);
    EXPECT_TRUE(model->Flag);
    EXPECT_EQ(flag->GetAsText(), QStringLiteral("1"));
    // The integer is converted to the type of the prop, so the member receives the text 12.
    text->StoreVariant(std::int32_t(12));
    EXPECT_EQ(model->Text, QStringLiteral("12"));
    // The prop reads the member when asked and keeps no copy, so a direct write to the model shows
    // at once.
    model->Percent = 7;
    EXPECT_EQ(percent->GetAsText(), QStringLiteral("7"));
}

TEST(DataProps, ValidatingStores)
{
    // A case sets limits on a new prop, offers one value and names what should be held afterwards.
    // setUp casts to the concrete class, so it must agree with propClass in the same entry.
    struct Case {
        const char* name;
        std::function<void(TDataProp*)> setUp;
        const PropClass& propClass;
        PropValue given;
        PropValue stored;
    };
    // With limits 1 and 10, the value 12 becomes 10, 0 becomes 1 and 10 itself stays. SetDigits(3)
    // makes 999.99 the largest float, so 1000.0 is lowered to that, and a maximum length of 4 cuts
    // abcdef to abcd. Without limits even -1e300 passes unchanged.
    const Case cases[] = {
        {"above the range", [](TDataProp* p) { auto* i = static_cast<TIntegerProp*>(p); i->SetMinValue(1); i->SetMaxValue(10); },
         PropClass::Of<TIntegerProp>(), std::int32_t(12), std::int32_t(10)},
        {"below the range", [](TDataProp* p) { auto* i = static_cast<TIntegerProp*>(p); i->SetMinValue(1); i->SetMaxValue(10); },
         PropClass::Of<TIntegerProp>(), std::int32_t(0), std::int32_t(1)},
        {"bounds inclusive", [](TDataProp* p) { auto* i = static_cast<TIntegerProp*>(p); i->SetMinValue(1); i->SetMaxValue(10); },
         PropClass::Of<TIntegerProp>(), std::int32_t(10), std::int32_t(10)},
        {"no range", [](TDataProp*) {}, PropClass::Of<TFloatProp>(), -1e300, -1e300},
        {"float range", [](TDataProp* p) { auto* f = static_cast<TFloatProp*>(p); f->SetDigits(3); },
         PropClass::Of<TFloatProp>(), 1000.0, 999.99},
        {"max length", [](TDataProp* p) { static_cast<TStringProp*>(p)->SetMaxLength(4); },
         PropClass::Of<TStringProp>(), "abcdef", "abcd"},
        {"within length", [](TDataProp* p) { static_cast<TStringProp*>(p)->SetMaxLength(4); },
         PropClass::Of<TStringProp>(), "abc", "abc"},
    };
    for (const Case& c : cases) {
        auto row = Owned<TModel>::make();
        auto* prop = static_cast<TDataProp*>(row->AddProp(QStringLiteral("V"), c.propClass));
        c.setUp(prop);
        std::vector<bool> notified;
        prop->OnEdited() = [&](TDataProp* sender, bool direct) {
            EXPECT_EQ(sender, prop);
            notified.push_back(direct);
        };
        // SetAsVariant raises a contract failure on a prop that is not activated.
        prop->Activate();
        prop->SetAsVariant(c.given);
        EXPECT_EQ(prop->GetAsVariant(), c.stored) << c.name;
        // One store gives one edited event, with direct false, also when the value was adjusted on
        // the way.
        EXPECT_EQ(notified, std::vector<bool>{false}) << c.name;
    }
}

TEST(DataProps, ContractFailuresOfStores)
{
    auto row = Owned<TModel>::make();
    auto* prop = row->AddProp<TIntegerProp>(QStringLiteral("N"));
    auto model = Owned<TBoundModel>::make();
    auto readOnly = Owned<TReadOnly>::make();
    auto loose = Owned<TStringProp>::make();
    struct Case { const char* name; std::function<void()> call; QString message; };
    // The first case relies on prop never having been activated in this test. Answer is activated
    // before its store, so that being read-only is the one reason left to fail. The prop made
    // outside a row has no name, hence the empty brackets, and an empty handler list reports the
    // range 0 - -1.
    const Case cases[] = {
        {"not activated", [&] { prop->SetAsVariant(std::int32_t(1)); }, "TIntegerProp.SetAsVariant: [N] is not activated"},
        {"read-only", [&] { auto* p = readOnly->FindDataProp(QStringLiteral("Answer")); p->Activate(); p->SetAsVariant(std::int32_t(1)); },
         "TIntegerProp.SetAsVariant: [Answer] is read-only"},
        {"not set up", [&] { loose->SetValue(QStringLiteral("x")); }, "TStringProp: the prop [] is not set up"},
        {"copy to a model", [&] { prop->AssignTo(model.get(), false); },
         "TIntegerProp.AssignTo: the destination TBoundModel is not a data prop"},
        {"no handler", [&] { prop->StoredHandlers().GetHandler(0); }, "TPropChangeEventList.GetHandler: index 0 outside 0 - -1"},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.name;
        } catch (const ContractFailure& failure) {
            EXPECT_EQ(failure.message(), c.message) << c.name;
        }
    }
}

TEST(DataProps, ActivateTellsTheOwnerOnce)
{
    struct TWatching : TModel {
        MODELSTUFF_MODEL(TWatching)
    public:
        static const PropInfoList& DeclaredProps() { return TModel::DeclaredProps(); }
        // Records the calls in the order they arrive, so a repeated notification would show up as
        // a second entry.
        void PropActivated(TProp* prop) override { activated.push_back(prop); }
        std::vector<TProp*> activated;
    };
    auto model = Owned<TWatching>::make();
    auto* prop = model->AddProp<TStringProp>(QStringLiteral("S"));
    prop->Activate();
    // The prop is active already, so this second call must not reach the owner again.
    prop->Activate();
    EXPECT_EQ(model->activated, std::vector<TProp*>{prop});
    EXPECT_TRUE(prop->IsActivated());
}

TEST(DataProps, StoredHandlersRunInOrderAfterTheValueIsInPlace)
{
    auto row = Owned<TModel>::make();
    auto* prop = row->AddProp<TStringProp>(QStringLiteral("S"));
    QStringList calls;
    // The handlers read the prop's text and not a passed value, which proves that the new value is
    // stored before they run.
    prop->OnStored() = [&](TDataProp* p, bool direct) { calls << "event " + p->GetAsText() + (direct ? " direct" : ""); };
    // AddHandler returns the index of the new handler, counting from 0. The handlers run in that
    // order, after the single OnStored event.
    EXPECT_EQ(prop->StoredHandlers().AddHandler([&](TDataProp* p, bool) { calls << "first " + p->GetAsText(); }), 0);
    EXPECT_EQ(prop->StoredHandlers().AddHandler([&](TDataProp*, bool) { calls << "second"; }), 1);
    prop->SetValue(QStringLiteral("v"));
    EXPECT_EQ(calls, (QStringList{"event v direct", "first v", "second"}));
}

TEST(DataProps, CopyBetweenDataProps)
{
    auto row = Owned<TModel>::make();
    auto* source = row->AddProp<TFloatProp>(QStringLiteral("A"));
    auto* target = row->AddProp<TStringProp>(QStringLiteral("B"));
    source->SetValue(2.5);
    source->AssignTo(target, false);
    // The value is converted to the destination's type during the copy.
    EXPECT_EQ(target->GetValue(), QStringLiteral("2.5"));
    auto* empty = row->AddProp<TFloatProp>(QStringLiteral("C"));
    // A null source makes the destination null too, rather than leaving 2.5 there or writing a 0.
    empty->AssignTo(target, false);
    EXPECT_TRUE(target->IsNull());
}

TEST(DataProps, BinaryPropLoadsAFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scan.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    file.write(QByteArray("\x00\x01\xFE", 3));
    // Closing writes out the buffered bytes before the prop opens the file by its path.
    file.close();
    auto row = Owned<TModel>::make();
    auto* prop = row->AddProp<TBinaryProp>(QStringLiteral("Scan"));
    prop->LoadFromFile(path);
    EXPECT_EQ(prop->GetValue(), QByteArray("\x00\x01\xFE", 3));

    const QString missing = dir.filePath(QStringLiteral("missing.bin"));
    try {
        prop->LoadFromFile(missing);
        ADD_FAILURE();
    } catch (const ModelError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("file [%1] does not exists").arg(missing));
    }
    EXPECT_THROW(ReadFileToString(dir.path()), ModelError); // a folder cannot be read as a file
}

TEST(DataProps, EnumValueListIsEmptyUnlessFilled)
{
    auto row = Owned<TModel>::make();
    // A new enumeration prop has no names of its own; a caller that shows a list must fill it
    // first.
    EXPECT_EQ(row->AddProp<TEnumProp>(QStringLiteral("E"))->GetValueList().Count(), 0);
}

} // namespace
