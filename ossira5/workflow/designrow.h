#pragma once
// One row of the design table Fields as the main window reads it: read once
// from the current row of a query over the table, empty columns giving 0,
// false or an empty text.
#include <QString>
#include <optional>

namespace platform::db {
class Dataset;
}

class QWidget;

namespace ossira5 {

struct TDesignRow {
    int ZProtocol = 0;
    bool visible = false;
    int ZPanel = 0;
    std::optional<int> TabOrder; // empty: the default order
    int ZType = 0;
    QString ControlName;
    QString TableName;
    QString FieldName;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    QString Description;
    int Description_ID = 0;
    bool DontTranslate = false;
    int DescriptionLeft = 0, DescriptionTop = 0;
    QString Parentname;
    int ParentType = 0;
    bool CreateAtRuntime = false;
    bool ReadOnly = false;
    int CalculationSensitive = 0;
    bool Calculated = false;
    QString Datenmodulname;
    int AddCalcButton = 0;
    QString Glyph;
    bool CtrlOnTabsheet = false;
    bool WordWrap = false;
    int Scroll = 0;
    QString LookupTableName, LookupField, LookupDisplay, AsExpression, whereCondition;
    QString cutOffEntryMin, cutOffEntryMax;
    QString FieldDefs_FieldType;
    int FieldDefs_Size = 0;
    QString FieldKind;
    QString KeyFields, LookupDataset, LookupKeyField, LookupResultField;
    QString varMin, varMax;
    int fixMin = 0, fixMax = 0;
    QString ErrString;
    int ErrString_ID = 0;
    int varConstrDivider = 0;
};

// The current row of `fields`; a column the row source lacks raises the
// data layer's DbError (ErrFieldNotFound).
TDesignRow ReadDesignRow(platform::db::Dataset& fields);

// Marks the control's place in the tab order of its parent when the row
// gives one (the window orders the marked controls once they are built).
void SetDesignTabOrder(QWidget* control, const TDesignRow& row);

} // namespace ossira5
