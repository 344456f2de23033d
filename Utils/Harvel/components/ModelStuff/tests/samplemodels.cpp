/*
 * Ties the prop names of the sample models to the members that hold them, and fills one model with
 * fixed values. Each list is a local static, built on the first call from TModel's own list and
 * then handed out by reference. Fill writes plain members directly but goes through the pointers
 * for the standalone props, so those must be set before it runs.
 */
#include "samplemodels.h"

namespace modelstuff::test {

const PropInfoList& TSampleItem::DeclaredProps()
{
    static const PropInfoList props = declare::Extend(TModel::DeclaredProps(), {
        declare::String("Caption", &TSampleItem::Caption),
        declare::Integer("Rank", &TSampleItem::Rank),
    });
    return props;
}

const PropInfoList& TSampleModel::DeclaredProps()
{
    // Total stands after StartCalcFields, which sets it apart as calculated; a stored prop belongs
    // above that call.
    static const PropInfoList props = declare::Extend(TModel::DeclaredProps(), {
        declare::String("Title", &TSampleModel::Title),
        declare::Float("Weight", &TSampleModel::Weight),
        declare::Float("Ratio", &TSampleModel::Ratio),
        declare::Integer("Count", &TSampleModel::Count),
        declare::Boolean("Smoker", &TSampleModel::Smoker),
        declare::Enumeration("Color", &TSampleModel::Color, TColor::Red, TColor::Blue, "TColor"),
        declare::Set("Markers", &TSampleModel::Markers, "TMarkers"),
        declare::Object("Seen", &TSampleModel::Seen),
        declare::Object("Birth", &TSampleModel::Birth),
        declare::Object("Drawn", &TSampleModel::Drawn),
        declare::Object("Scan", &TSampleModel::Scan),
        declare::Object("Remark", &TSampleModel::Remark),
        declare::Object("Main", &TSampleModel::Main),
        declare::Object("Items", &TSampleModel::Items),
        declare::StartCalcFields(),
        declare::Integer("Total", &TSampleModel::Total),
    });
    return props;
}

void TSampleModel::Fill()
{
    Title = QString::fromUtf8("Sample \"Jr\" & <co>\r\ncaf\u00e9 \u20ac'");
    Weight = 65.5;
    Ratio = 0.1;
    Count = -42;
    Smoker = true;
    Color = TColor::Blue;
    // Binary 101, so bits 0 and 2 are set.
    Markers = 5;
    Seen->SetValue(38000.5);
    Birth->SetValue(27460);
    // The time 06:30:15 as a fraction of a day: 23415 / 86400, about 0.271.
    Drawn->SetValue((6 * 3600 + 30 * 60 + 15) / 86400.0);
    // The length is given because the data ends in a zero byte; without it the array would stop
    // there and hold 2 bytes.
    Scan->SetValue(QByteArray("\x0A\xFF\x00", 3));
    Main->Caption = QStringLiteral("first");
    Main->Rank = 1;
    // Items is not emptied first, so a second Fill would append two more.
    auto* a = Items->AddNew<TSampleItem>();
    a->Caption = QStringLiteral("a");
    a->Rank = 2;
    auto* b = Items->AddNew<TSampleItem>();
    b->Caption = QStringLiteral("b");
    b->Rank = 3;
    Total = 99;
}

const PropInfoList& TThreeProps::DeclaredProps()
{
    static const PropInfoList props = declare::Extend(TModel::DeclaredProps(), {
        declare::String("FileName", &TThreeProps::FileName),
        declare::Integer("Size", &TThreeProps::Size),
        declare::Boolean("Packed", &TThreeProps::Packed),
    });
    return props;
}

const PropInfoList& TTwoProps::DeclaredProps()
{
    static const PropInfoList props = declare::Extend(TModel::DeclaredProps(), {
        declare::String("FileName", &TTwoProps::FileName),
        declare::Integer("Size", &TTwoProps::Size),
    });
    return props;
}

} // namespace modelstuff::test
