/*
 * Turns the current row of a design query into a plain TDesignRow and passes its tab position on
 * to a finished control. ReadDesignRow looks up each column by name, so their order in the query
 * does not matter, and it leaves the dataset on the same row. SetDesignTabOrder then needs only
 * the struct, not the dataset.
 */
#include "designrow.h"

#include "db/dataset.h"

#include <QVariant>
#include <QWidget>

namespace ossira5 {

TDesignRow ReadDesignRow(platform::db::Dataset& f) {
    // Cuts outer spaces from the texts read through it. Description and ErrString are read
    // directly further down and keep theirs.
    const auto text = [&](const char* c) { return f.field(QLatin1String(c)).asString().trimmed(); };
    const auto number = [&](const char* c) { return f.field(QLatin1String(c)).asInteger(); };
    const auto yes = [&](const char* c) { return f.field(QLatin1String(c)).asBoolean(); };
    TDesignRow r;
    r.ZProtocol = number("ZProtocol");
    r.visible = yes("visible");
    r.ZPanel = number("ZPanel");
    // An empty column read as a number would give 0, the same as a stored 0. Testing for null
    // first keeps them apart: 0 gives position 0, null leaves the optional empty.
    if (!f.field(QStringLiteral("TabOrder")).isNull())
        r.TabOrder = number("TabOrder");
    r.ZType = number("ZType");
    r.ControlName = text("ControlName");
    r.TableName = text("TableName");
    r.FieldName = text("FieldName");
    r.Left = number("Left");
    r.Top = number("Top");
    r.Width = number("Width");
    r.Height = number("Height");
    r.Description = f.field(QStringLiteral("Description")).asString();
    r.Description_ID = number("Description_ID");
    r.DontTranslate = yes("DontTranslate");
    r.DescriptionLeft = number("DescriptionLeft");
    r.DescriptionTop = number("DescriptionTop");
    r.Parentname = text("Parentname");
    r.ParentType = number("ParentType");
    r.CreateAtRuntime = yes("CreateAtRuntime");
    r.ReadOnly = yes("ReadOnly");
    r.CalculationSensitive = number("CalculationSensitive");
    r.Calculated = yes("Calculated");
    r.Datenmodulname = text("Datenmodulname");
    r.AddCalcButton = number("AddCalcButton");
    r.Glyph = text("Glyph");
    r.CtrlOnTabsheet = yes("CtrlOnTabsheet");
    r.WordWrap = yes("WordWrap");
    r.Scroll = number("Scroll");
    r.LookupTableName = text("LookupTableName");
    r.LookupField = text("LookupField");
    r.LookupDisplay = text("LookupDisplay");
    r.AsExpression = text("AsExpression");
    r.whereCondition = text("whereCondition");
    r.cutOffEntryMin = text("cutOffEntryMin");
    r.cutOffEntryMax = text("cutOffEntryMax");
    r.FieldDefs_FieldType = text("FieldDefs_FieldType");
    r.FieldDefs_Size = number("FieldDefs_Size");
    r.FieldKind = text("FieldKind");
    r.KeyFields = text("KeyFields");
    r.LookupDataset = text("LookupDataset");
    r.LookupKeyField = text("LookupKeyField");
    r.LookupResultField = text("LookupResultField");
    r.varMin = text("varMin");
    r.varMax = text("varMax");
    r.fixMin = number("fixMin");
    r.fixMax = number("fixMax");
    r.ErrString = f.field(QStringLiteral("ErrString")).asString();
    r.ErrString_ID = number("ErrString_ID");
    r.varConstrDivider = number("varConstrDivider");
    return r;
}

void SetDesignTabOrder(QWidget* control, const TDesignRow& row) {
    // Asks whether a position is present, not whether it is nonzero, so position 0 is marked too.
    // Without one the property is not touched, and a control that was never marked returns an
    // invalid QVariant for it.
    if (row.TabOrder)
        control->setProperty("TabOrder", *row.TabOrder);
}

} // namespace ossira5
