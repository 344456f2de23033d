// The list tab of the main window: incremental search, sorting by a column
// title and the selection of the rows of one sample date.
#include "mainform.h"

#include "core/dm.h"
#include "core/prefixsearch.h"
#include "core/translation.h"

#include "db/connectionlost.h"
#include "db/dberror.h"
#include "db/query.h"
#include "db/table.h"
#include "ui/dbgrid.h"
#include "ui/datetext.h"
#include "ui/dialogs.h"
#include "ui/guard.h"
#include "ui/typeddateedit.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>

namespace ossira5 {

using namespace platform::db;

namespace {

// The names have to match the entries of SearchColumnExpression, table prefix included; a date
// column missing here would be searched by text prefix.
bool isDateColumn(const QString& column) {
    return column.compare(QLatin1String("OsPatient.DOB"), Qt::CaseInsensitive) == 0 ||
           column.compare(QLatin1String("OsPatPreg.SampleDate"), Qt::CaseInsensitive) == 0;
}

// The handler of the list's search and selection: reading or searching the
// list changes nothing.
template <class F>
auto shown(F f) {
    return platform::ui::guarded(std::move(f), LostOutcome::NothingChanged);
}

} // namespace

// Maps a position in the search combo to a qualified column: 3 gives OsPatient.Lastname. Positions
// outside 0 to 5, including the -1 of a failed findText, give a null string, which Edit1Change
// treats as no search.
QString TMainForm::SearchColumnExpression(int Position) {
    static const char* const columns[] = {"OsPatPreg.SampleDate", "OsPatPreg.SampleCode", "OsPatient.PatientCode",
                                          "OsPatient.Lastname",   "OsPatient.Firstname",  "OsPatient.DOB"};
    return Position >= 0 && Position < 6 ? QLatin1String(columns[Position]) : QString();
}

void TMainForm::BuildListControls() {
    // The new controls share the strip of ComboBox1, so that combo has to exist before this method
    // is called.
    QWidget* strip = ComboBox1->parentWidget();
    Edit1 = new QLineEdit(strip);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(176, 5, 140, 22);
    DateTimePicker1 = new platform::ui::TypedDateEdit(strip);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setFieldCaption(GetText(400130, QStringLiteral("Sample Date")));
    DateTimePicker1->setBlankAllowed(false);
    DateTimePicker1->setDisplayFormat(platform::ui::workstationDateFormat());
    DateTimePicker1->setDate(QDate::currentDate());
    DateTimePicker1->setGeometry(324, 5, 100, 22);
    Button1 = new QPushButton(GetText(5201, QStringLiteral("Select")), strip);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(430, 4, 70, 24);
    Button2 = new QPushButton(GetText(5202, QStringLiteral("Deselect")), strip);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(504, 4, 70, 24);
    // Button2 ends at 504 + 70 = 574, so the strip needs this width to show it whole.
    strip->resize(580, strip->height());
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(Edit1, &QLineEdit::textChanged, this, shown([this] { Edit1Change(); }));
    // The date picker has no handler of its own: its date is read only when this button is
    // clicked.
    connect(Button1, &QPushButton::clicked, this, shown([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, shown([this] { Button2Click(); }));
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            shown([this](int column) { DBGrid1TitleClick(column); }));
    // The title of the column the list is sorted by shows the direction.
    connect(&DBGrid1->datasetModel(), &QAbstractItemModel::modelReset, this, shown([this] { ShowListOrder(); }));
}

void TMainForm::ShowListOrder() {
    QHeaderView* header = DBGrid1->horizontalHeader();
    int sorted = -1;
    // The model can be reset while there is no data module or no sort order; the indicator is then
    // hidden.
    if (DM && !DM->PatientListOrder.column.isEmpty()) {
        // The order holds a qualified column while the grid knows bare field names, so
        // "OsPatient.DOB" is compared as "DOB". The first grid column of that name gets the
        // indicator.
        const QString field = DM->PatientListOrder.column.section(QLatin1Char('.'), 1);
        const auto& columns = DBGrid1->datasetModel().columns();
        for (size_t i = 0; i < columns.size() && sorted < 0; ++i)
            if (columns[i].fieldName.compare(field, Qt::CaseInsensitive) == 0)
                sorted = static_cast<int>(i);
    }
    header->setSortIndicatorShown(sorted >= 0);
    if (sorted >= 0)
        header->setSortIndicator(sorted, DM->PatientListOrder.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TMainForm::Edit1Change() {
    // The text shown in the combo is looked up rather than its current index, so a caption that
    // matches no entry yields an empty column.
    const QString column = SearchColumnExpression(ComboBox1->findText(ComboBox1->currentText()));
    const QString text = Edit1->text();
    const QString none = QStringLiteral("(None)");
    // Clearing the search text brings back the unfiltered list.
    if (text.isEmpty() || column.isEmpty()) {
        DM->RefreshPatientList(none, {}, {}, {});
        return;
    }
    // The searched column's table drives the join: its rows are filtered
    // first and only the matching ones are joined.
    const QString table = column.section(QLatin1Char('.'), 0, 0);
    if (isDateColumn(column)) {
        // A date column is filtered only by a complete date.
        if (IsDateText(text))
            DM->RefreshPatientList(none, table, "AND " + column + " = :pDate", text.trimmed());
        else
            DM->RefreshPatientList(none, {}, {}, {});
    } else {
        // Text columns are searched by prefix whatever the text looks like;
        // the text goes to the statement only as parameter values.
        const TPrefixSearch search = PrefixSearch(column, text);
        DM->RefreshPatientList(none, table, search.Condition, search.Pattern, search.Params);
    }
}

// The grid column supplies only a field name. The matching row of TblPatList adds the table name
// needed to qualify it in the ORDER BY clause; a column without such a row cannot be sorted.
void TMainForm::DBGrid1TitleClick(int Column) {
    const auto& columns = DBGrid1->datasetModel().columns();
    if (Column < 0 || Column >= static_cast<int>(columns.size()))
        return;
    Table& design = DM->TblPatList;
    if (!design.locate(QStringLiteral("FieldName"), columns[Column].fieldName, LocateOptions{true, false}))
        return;
    // One direction is shared by all columns and flips with each accepted click, even on another
    // title. Starting from an empty value, the first click sorts DESC, the second ascending, the
    // third DESC again. It flips only after the row is found, so a click that sorts nothing leaves
    // it alone.
    SortDirection = SortDirection.isEmpty() ? QStringLiteral("DESC") : QString();
    const QString table = design[QStringLiteral("TableName")].asString();
    const QString field = design[QStringLiteral("FieldName")].asString();
    DM->RefreshPatientList("ORDER BY " + table + "." + field + " " + SortDirection, table, {}, {});
}

void TMainForm::Button1Click() {
    DBGrid1->clearSelection();
    // The descending order is what lets the loop below stop early; with another order it would
    // miss rows of the picked date.
    DM->RefreshPatientList(QStringLiteral("ORDER BY OsPatPreg.SampleDate DESC"), QStringLiteral("OsPatPreg"), {}, {});
    Query& list = DM->QryPatList;
    // Looked up after the refresh, so that the field belongs to the result just loaded.
    Field* sampleDate = list.findField(QStringLiteral("SampleDate"));
    if (!sampleDate)
        throw DbError(QStringLiteral("select the examinations of a sample date"), ErrFieldNotFound,
                      QStringLiteral("the patient list has no column SampleDate"));
    const QDate picked = DateTimePicker1->date();
    std::vector<int> lines;
    for (list.first(); !list.eof(); list.next()) {
        const QDate date = sampleDate->asDate();
        // Record numbers start at 1 and the model's rows at 0, hence the subtraction.
        if (date.isValid() && date == picked)
            lines.push_back(list.recNo() - 1);
        if (!date.isValid() || picked > date)
            break;
    }
    // Moving the list also moves the grid's current line; only the rows of
    // the date stay selected.
    list.first();
    DBGrid1->clearSelection();
    QItemSelectionModel* selection = DBGrid1->selectionModel();
    // Select without Clear adds each line to those already selected, and Rows extends the cell of
    // column 0 to its whole row.
    for (int line : lines)
        selection->select(DBGrid1->model()->index(line, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TMainForm::Button2Click() {
    DBGrid1->clearSelection();
    btnRefreshClick();
}

// Closes and reopens the list query to read its rows anew. The controls are detached meanwhile, so
// the grid does not follow the closed state in between.
void TMainForm::btnRefreshClick() {
    Query& list = DM->QryPatList;
    list.disableControls();
    try {
        list.close();
        list.open();
    } catch (...) {
        // Each disableControls needs its enableControls, on failure too, or the grid would stay
        // detached from the list. The error is then passed on to the caller, as it is not shown
        // here.
        list.enableControls();
        throw;
    }
    list.enableControls();
}

} // namespace ossira5
