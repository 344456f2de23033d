// Run-time fields of the miscellaneous-data table, range constraints and the
// field exits that start the recalculation.
#include "mainform.h"

#include "core/dm.h"
#include "core/translation.h"

#include "db/dberror.h"
#include "ui/dbcombobox.h"
#include "ui/dbdateedit.h"
#include "ui/dbedit.h"

namespace ossira5 {

using namespace platform::db;
using platform::ui::DataControl;

// Handles string, integer and auto-increment rows and passes over other types. Only a string
// lookup is really added to tblPatMisc; for a data field just the column name is noted, or an
// error raised if the table is open and lacks it.
void TMainForm::CreateRuntimeField(const TDesignRow& Row) {
    const QString type = Row.FieldDefs_FieldType.toUpper();
    const bool text = type == QLatin1String("FTSTRING");
    if (!text && type != QLatin1String("FTINTEGER") && type != QLatin1String("FTAUTOINC"))
        return;
    // A field without a component name gets no field name and no dataset.
    if (Row.ControlName.isEmpty() || Row.FieldName.isEmpty())
        return;
    Table& misc = DM->tblPatMisc;
    if (misc.findField(Row.FieldName))
        return; // made by the first pass
    // FKLOOKUP counts only together with FTSTRING; an integer row marked so is treated as a data
    // field.
    const bool lookup = text && Row.FieldKind.toUpper() == QLatin1String("FKLOOKUP");
    if (!lookup) {
        // A data field is the table's own column: it must exist once the table is open.
        if (misc.active())
            throw DbError(QStringLiteral("create the run-time field %1 of tblPatMisc").arg(Row.FieldName),
                          ErrFieldNotFound, QStringLiteral("the table has no such column"));
        // Reached only while the table is closed, when it cannot yet be told whether the column
        // exists.
        m_runtimeDataColumns.push_back(Row.FieldName);
        return;
    }
    // The field is added while the table is closed. The earlier state is kept so that a table that
    // was closed is not opened as a side effect.
    const bool wasOpen = misc.active();
    misc.close();
    Dataset* lookupSet = Row.LookupDataset.isEmpty() ? nullptr : DM->findDataset(Row.LookupDataset);
    // A size of 0 or less becomes 20 characters. The lookup set is null when the row names none.
    misc.addLookupField(Row.FieldName, FieldType::FixedText, Row.FieldDefs_Size > 0 ? Row.FieldDefs_Size : 20,
                        Row.KeyFields, lookupSet, Row.LookupKeyField, Row.LookupResultField);
    if (wasOpen)
        misc.open();
}

// Adds one entry to ConstraintList for limits named in the configuration and one for fixed limits,
// so a row with both adds two. Fixed limits count as given when either is not 0: 0 and 45 make a
// range, 0 and 0 mean none.
void TMainForm::AddFieldConstraint(const TDesignRow& Row) {
    const bool variable = !Row.varMin.isEmpty() || !Row.varMax.isEmpty();
    const bool fixed = Row.fixMin != 0 || Row.fixMax != 0;
    if (!variable && !fixed)
        return;
    DataSource* source = DM->DataSourceByName(Row.TableName);
    if (!source || !source->dataSet())
        throw DbError(QStringLiteral("constrain the field %1").arg(Row.FieldName), ErrFieldNotFound,
                      QStringLiteral("there is no record data source %1").arg(Row.TableName));
    Field& field = source->dataSet()->field(Row.FieldName);
    TFieldConstraints c;
    // Points at the dataset's own field object, so the entry is good only as long as the dataset
    // keeps that field.
    c.Field = &field;
    c.ErrString = GetText(Row.ErrString_ID, Row.ErrString);
    c.ControlName = QStringLiteral("DBEdt") + Row.FieldName;
    c.Caption = DesignFieldName(Row);
    if (variable) {
        // A copy, so that the configuration names and the divider do not get into the entry for
        // the fixed limits below.
        TFieldConstraints v = c;
        v.varMin = Row.varMin;
        v.varMax = Row.varMax;
        v.divider = Row.varConstrDivider;
        ConstraintList.push_back(v);
        field.onValidate = [this](Field& f) { CheckFieldRangeFromConfig(f); };
    }
    if (fixed) {
        c.fixMin = Row.fixMin;
        c.fixMax = Row.fixMax;
        ConstraintList.push_back(c);
        field.onValidate = [this](Field& f) { CheckFieldRangeFixed(f); };
    }
}

// Turns CalculationSensitive into the handler the builders set as onExit. Outside 1 to 7 the
// handler is empty, and leaving the control starts nothing.
TNotifyEvent TMainForm::ExitHandlerForLevel(int Level) {
    switch (Level) {
    case 1: return [this](QWidget* s) { FieldExit1(s); };
    case 2: return [this](QWidget* s) { FieldExit2(s); };
    case 3: return [this](QWidget* s) { FieldExit3(s); };
    case 4: return [this](QWidget* s) { FieldExit4(s); };
    case 5: return [this](QWidget* s) { FieldExit5(s); };
    case 6: return [this](QWidget* s) { FieldExit6(s); };
    case 7: return [this](QWidget* s) { FieldExit7(s); };
    default: return {};
    }
}

// The common body of the seven exits. The flags say which control types may start the given level;
// another sender is ignored even if it was changed.
void TMainForm::fieldExit(int level, QWidget* sender, bool edits, bool dates, bool lookups) {
    // The right-to-left edit is an edit like the others: under a
    // right-to-left locale its changes start the cascade too.
    const bool accepted = (edits && dynamic_cast<platform::ui::DBEdit*>(sender)) ||
                          (dates && dynamic_cast<platform::ui::DBDateEdit*>(sender)) ||
                          (lookups && dynamic_cast<platform::ui::DBLookupCombo*>(sender));
    if (!accepted)
        return;
    const DataControl* control = DataControl::of(sender);
    // Only a changed control starts the recalculation, so moving through the fields with Tab costs
    // nothing. The field name goes along to tell RecalcFromLevel which field was changed.
    if (control && control->isDataModified())
        RecalcFromLevel(level, control->dataField());
}

// Levels 1, 3 and 7 accept edits, 2 and 4 date pickers, and 5 and 6 edits, pickers and lookup
// combos. A design row whose level does not suit its control type has no effect on exit.
void TMainForm::FieldExit1(QWidget* Sender) { fieldExit(1, Sender, true, false, false); }
void TMainForm::FieldExit2(QWidget* Sender) { fieldExit(2, Sender, false, true, false); }
void TMainForm::FieldExit3(QWidget* Sender) { fieldExit(3, Sender, true, false, false); }
void TMainForm::FieldExit4(QWidget* Sender) { fieldExit(4, Sender, false, true, false); }
void TMainForm::FieldExit5(QWidget* Sender) { fieldExit(5, Sender, true, true, true); }
void TMainForm::FieldExit6(QWidget* Sender) { fieldExit(6, Sender, true, true, true); }
void TMainForm::FieldExit7(QWidget* Sender) { fieldExit(7, Sender, true, false, false); }

} // namespace ossira5
