/*
 * Builds a window of six tabbed pages from a fixed table of page definitions and shows it modally.
 * For each column listed there the constructor finds the data source in the data module, makes a
 * data-aware control bound to it, looks up a caption and lays label and control out in a grid as
 * wide as the window allows. The controls work directly on the record's datasets, so there is no
 * separate load or save step; closing only commits the focused control. ShowMoreDataPage creates
 * the window, runs it and deletes it again.
 */
#include "moredata.h"
#include "helpviewer.h"
#include "ui/helprequest.h"
#include "core/dm.h"

#include "core/markercolumns.h"
#include "db/dataset.h"
#include "db/field.h"
#include "ui/dbcheckbox.h"
#include "ui/dbcombobox.h"
#include "ui/dbedit.h"
#include "ui/dbmemo.h"
#include "ui/dbtext.h"
#include "ui/dialogs.h"
#include "ui/screen.h"
#include "core/translation.h"
#include "db/dberror.h"
#include "db/query.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>

namespace ossira5 {

// ShowMoreDataPage sets and clears it; the destructor clears it too, so a window destroyed in
// another way leaves no dangling pointer.
Tf_MoreData* f_MoreData = nullptr;

namespace {

enum class Kind {
    Edit,     // one line; a calculated field is shown, not edited
    Memo,     // several lines
    CheckBox, // yes/no column: 1 checked, 0 unchecked, anything else greyed
    Lookup,   // the texts of a lookup field's table; choosing writes the key field
};

// The defaults let edits() name only source and field; a maxLength of 0 means that this window
// sets no limit.
struct ControlDef {
    const char* source; // the data source's name in the data module
    QString field;
    Kind kind = Kind::Edit;
    int maxLength = 0;
};

struct PageDef {
    const char* caption;
    std::vector<ControlDef> controls;
};

// Each name has to be one that TDM::DataSourceByName knows: the constructor throws on a name
// without a source.
constexpr const char* Pat = "SrcPat";
constexpr const char* Preg = "SrcPatPreg";
constexpr const char* Scan = "SrcPatScan";
constexpr const char* Mark = "SrcPatMark";
constexpr const char* Risk = "SrcPatRisk";
constexpr const char* Birth = "SrcPatBirth";

// Makes one-line edits for columns of one source. The order given is the order on the page, so
// moving a name moves its control.
std::vector<ControlDef> edits(const char* source, std::initializer_list<const char*> fields) {
    std::vector<ControlDef> out;
    for (const char* f : fields)
        out.push_back({source, QString::fromLatin1(f)});
    return out;
}

void add(std::vector<ControlDef>& to, std::vector<ControlDef> more) {
    to.insert(to.end(), more.begin(), more.end());
}

// The date, kit id and kit name of each marker's column family, in the order
// of MarkerRowColumns (AFP, hCG, free beta-hCG, PAPP-A, uE3, inhibin).
struct MarkerExtraColumns {
    const char* date;
    const char* kitId;
    const char* kitName;
};
// The rows are paired with MarkerRowColumns by index, so both have to keep the same order. The
// size is taken from there: a row too many does not compile, while a row too few would leave null
// names at the end.
constexpr std::array<MarkerExtraColumns, MarkerRowColumns.size()> kMarkerExtras{{
    {"AFPDate", "AFPKit_ID", "KitNameAFP"},
    {"HCGDate", "HCGKit_ID", "KitNameHCG"},
    {"FBDate", "FBKit_ID", "KitNameFB"},
    {"PAPPDate", "PAPPKit_ID", "KitNamePAPPA"},
    {"uE3Date", "UE3Kit_ID", "KitNameUE3"},
    {"InhDate", "InhKit_ID", "KitNameInh"},
}};

// Gives each marker seven controls in a row, then adds the three columns that belong to the whole
// sample: with six markers 6 * 7 + 3 = 45 controls.
std::vector<ControlDef> markerControls() {
    std::vector<ControlDef> out;
    for (size_t i = 0; i < MarkerRowColumns.size(); ++i) {
        const auto& m = MarkerRowColumns[i];
        const auto& x = kMarkerExtras[i];
        add(out, edits(Mark, {x.date, m.value, m.median, m.mom, m.corrMoM, x.kitId, x.kitName}));
    }
    add(out, edits(Mark, {"SampleDate", "SampleCode", "ChartCode"}));
    return out;
}

// Built at the first call and shared by later windows, so nothing that depends on the record or
// the language may go in here. The vector has kPageCount entries and is filled by fixed index; a
// new page needs a higher kPageCount as well as its own entry.
const std::vector<PageDef>& pages() {
    static const std::vector<PageDef> defs = [] {
        std::vector<PageDef> p(Tf_MoreData::kPageCount);

        p[0].caption = "Personal data";
        add(p[0].controls, edits(Pat, {"PatientCode", "LastName", "FirstName"}));
        p[0].controls.push_back({Pat, "DOB", Kind::Edit, 10});
        add(p[0].controls, edits(Pat, {"Address1", "Address2", "Address3", "Phone", "SocialSecurity", "Note"}));
        p[0].controls.push_back({Pat, "Comment", Kind::Memo});
        add(p[0].controls,
            edits(Pat, {"Hospital", "History", "NumPreg", "NumPreg", "NumBirths", "MaidenName", "MiddleInitial"}));

        p[1].caption = "Pregnancy data";
        add(p[1].controls, edits(Preg, {"AgeSampling", "AgeDelivery", "GAWSample", "GADIWSample", "Weight", "Fetuses",
                                        "LMP", "CycleLength", "ConceptionDate", "Cigarettes", "EDD"}));
        // A lookup is listed under its lookup field; makeControl finds the key field behind it,
        // which is the one written.
        p[1].controls.push_back({Preg, "_Refer1", Kind::Lookup});
        p[1].controls.push_back({Preg, "_Refer2", Kind::Lookup});
        add(p[1].controls, edits(Preg, {"ReportDate", "ReceivedDate", "CreatedDate"}));
        for (const char* f : {"PrevMiscarr", "PrevT21", "PrevNTD", "PrevT18", "PrevOthers"})
            p[1].controls.push_back({Preg, QString::fromLatin1(f), Kind::CheckBox});
        add(p[1].controls, edits(Preg, {"FertDate", "ChartCode", "MeasureDate", "PregStart"}));
        for (const char* f : {"_IVF", "_Smoking", "_Diabetes"})
            p[1].controls.push_back({Preg, QString::fromLatin1(f), Kind::Lookup});

        p[2].caption = "Scan data";
        add(p[2].controls,
            edits(Scan, {"ScanDate", "GAWScan", "GADIWScan", "BPDDate", "BPD1Int", "BPD2Int", "BPD1Out", "BPD2Out",
                         "CRLDate", "CRL1", "CRL2", "FemDate", "Fem1", "Fem2", "NTDate", "NT1", "NT2", "NT3", "NTMax",
                         "NTCorrMoM", "NT1_F2", "NT2_F2", "NT3_F2", "NTMax_F2", "NTCorrMoM_F2", "NTMedian"}));
        p[2].controls.push_back({Scan, "ExcludeAnencephaly", Kind::CheckBox});
        add(p[2].controls, edits(Scan, {"GABPDScan", "GACRLScan", "GABPDSample", "GACRLSample"}));

        p[3].caption = "Marker data";
        p[3].controls = markerControls();

        p[4].caption = "Risk data";
        add(p[4].controls, edits(Risk, {"BiochemRiskMethod", "CombinedRiskMethod", "CorrespondingRiskAge", "T21CutOff",
                                        "TripleTest", "DoubleTest", "UlmIndex", "AFPAge", "FBAge"}));
        // Being listed as Lookup does not promise a list: a column that the dataset does not
        // define as a lookup field becomes a read-out text in makeControl.
        for (const char* f :
             {"_BiochemRiskTest", "_CombinedRiskTest", "_CombinedRiskT18Test", "_BiochemRiskT18Test", "_RiskAtTerm"})
            p[4].controls.push_back({Risk, QString::fromLatin1(f), Kind::Lookup});
        add(p[4].controls, edits(Risk, {"_stAgeRisk", "_stBioChemRisk", "_stBioChemRisk", "_stT18Risk",
                                        "_stCombinedRiskT18", "CombinedRiskMethodT18", "BiochemRiskMethodT18",
                                        "AgeRiskT18", "T18CutOff", "NTDRisk"}));
        p[4].controls.push_back({Risk, "Comment", Kind::Memo});

        p[5].caption = "Birth data";
        add(p[5].controls, edits(Birth, {"DeliveryDate1", "DeliveryWeek1", "DeliverySex1", "OutcomeDetails", "Karyotype1"}));
        // The patient's columns appear here as well as on the first page, bound to the same
        // source. A field name alone therefore does not identify a control, and ControlOf also
        // takes the page.
        add(p[5].controls, edits(Pat, {"PatientCode", "LastName", "FirstName"}));
        p[5].controls.push_back({Pat, "DOB", Kind::Edit, 10});
        return p;
    }();
    return defs;
}

constexpr int kColumns = 3; // label and control pairs side by side, at most
constexpr int kWindowWidth = 980;
constexpr int kPageMargin = 24; // the window's, the page's and the tab's frames

// A figure for reading: at most three decimals, no trailing zeros.
QString RoundedFigure(double v) {
    // Three decimals are written first and then trimmed: 2.500 becomes 2.5, and 3.000 becomes "3."
    // and then 3. Zeros are cut only from a text with a decimal point, so a whole number could not
    // lose its own.
    QString t = QString::number(v, 'f', 3);
    if (t.contains(QLatin1Char('.'))) {
        while (t.endsWith(QLatin1Char('0')))
            t.chop(1);
        if (t.endsWith(QLatin1Char('.')))
            t.chop(1);
    }
    // A tiny negative value such as -0.0001 is written as -0.000 and trimmed to "-0", which is
    // shown as 0.
    return t == QLatin1String("-0") ? QStringLiteral("0") : t;
}

// Returns the control it was given, in its own type, so that it can be made, bound and used
// further in one expression, as for the list that goes on to setLookup.
template <class C>
C* bound(C* control, platform::db::DataSource& source, const QString& field) {
    control->setDataSource(&source);
    control->setDataField(field);
    return control;
}

// Chooses the widget by kind and by what the dataset says of the field. A field that is not found,
// or a source without a dataset, is no error here: the control is still bound by name, a lookup
// then becoming a text and an edit having neither rounding nor read-only state.
QWidget* makeControl(const ControlDef& c, platform::db::DataSource& source, QWidget* page) {
    using namespace platform::ui;
    const platform::db::Dataset* ds = source.dataSet();
    const platform::db::Field* f = ds ? ds->findField(c.field) : nullptr;
    switch (c.kind) {
    case Kind::Memo: return bound(new DBMemo(page), source, c.field);
    case Kind::CheckBox: return bound(new DBCheckBox(page), source, c.field);
    case Kind::Lookup:
        if (f && f->kind() == platform::db::FieldKind::Lookup && f->lookupDataSet) {
            // Bound to the key field, not to the lookup field itself: choosing an entry writes the
            // key, while the list shows the result field of the lookup dataset.
            auto* list = bound(new DBLookupCombo(page), source, f->keyFields);
            list->setLookup(f->lookupDataSet, f->lookupKeyFields, f->lookupResultField);
            // As wide as its column, not as its longest entry (the open list shows that whole).
            list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            return list;
        }
        // A text set by the record rules: there is no list to choose from.
        return bound(new DBText(page), source, c.field);
    case Kind::Edit: break;
    }
    auto* edit = new DBEdit(page);
    // Only floating-point columns get their own display text. The format is tested inside the
    // function, so it is looked up each time a value is shown and not just once here.
    if (f && f->dataType() == platform::db::FieldType::Double)
        edit->shownText = [](const platform::db::Field& v) {
            // A figure of its own format keeps it.
            return v.displayFormat.isEmpty() ? RoundedFigure(v.asFloat()) : v.displayText();
        };
    bound(edit, source, c.field);
    if (c.maxLength > 0)
        edit->setMaxLength(c.maxLength);
    // A calculated field has no column to write to, so its edit only shows the value.
    edit->setReadOnly(f && f->isCalculated());
    return edit;
}

// The captions of the texts the record rules write that the screen design
// does not show (the design captions every other column of these pages).
struct OwnCaption {
    const char* source;
    const char* field;
    int textId;
    const char* text;
};
// Consulted by captionOf only after the design has offered no caption; text is the default for the
// translation of textId.
constexpr OwnCaption kOwnCaptions[] = {
    {Risk, "_stT18Risk", 610304, "T18 biochemical"},
    {Risk, "_RiskAtTerm", 635713, "Risk time"},
};

// The captions of the record's columns: those of the screen design's rows
// (translated by their text ids), by data source and column, both in lower case.
std::map<std::pair<QString, QString>, QString> designCaptions(TDM& dm) {
    std::map<std::pair<QString, QString>, QString> captions;
    platform::db::Query q(&dm.SystemConnection, "qryMoreDataCaptions");
    // The order matters: when the design lists a column twice, the caption met first is kept,
    // which is the one with the lower ZProtocol.
    q.setSql(QStringLiteral("SELECT TableName, FieldName, Description, Description_ID, DontTranslate FROM Fields "
                            "WHERE visible = TRUE ORDER BY ZProtocol"));
    try {
        q.open();
    } catch (const platform::db::DbError&) {
        return captions; // without a design the columns name their fields
    }
    for (q.first(); !q.eof(); q.next()) {
        const QString description = q[QStringLiteral("Description")].asString();
        // A row marked DontTranslate shows its description as it stands; otherwise the description
        // is the default text for its id.
        const QString caption = q[QStringLiteral("DontTranslate")].asBoolean()
                                    ? description
                                    : GetText(q[QStringLiteral("Description_ID")].asInteger(), description);
        // Blank captions are left out, so that they neither hide a later row's caption nor keep
        // captionOf from its other choices. The keys are lowered because captionOf searches in
        // lower case.
        if (!caption.trimmed().isEmpty())
            captions.try_emplace({q[QStringLiteral("TableName")].asString().toLower(),
                                  q[QStringLiteral("FieldName")].asString().toLower()},
                                 caption);
    }
    return captions;
}

// The caption of a control: the design's caption of its column (a lookup
// list's key column; a text of the rules named after the column it shows),
// else the column's name.
QString captionOf(const ControlDef& c, const platform::db::Field* f,
                  const std::map<std::pair<QString, QString>, QString>& captions) {
    const QString source = QString::fromLatin1(c.source).toLower();
    // Candidates in order of preference. A lookup tries its key field first, then its own name,
    // then that name without its prefix. For "_stT18Risk" as a plain field the names are
    // "_stT18Risk", "T18Risk" and "stT18Risk"; a name that the design does not know simply finds
    // nothing.
    QStringList names{c.field};
    if (f && f->kind() == platform::db::FieldKind::Lookup && !f->keyFields.isEmpty())
        names.prepend(f->keyFields);
    for (const char* prefix : {"_st", "_"})
        if (c.field.startsWith(QLatin1String(prefix)))
            names << c.field.mid(static_cast<int>(qstrlen(prefix)));
    for (const QString& name : names)
        if (const auto it = captions.find({source, name.toLower()}); it != captions.end())
            return it->second;
    for (const OwnCaption& own : kOwnCaptions)
        if (source == QString::fromLatin1(own.source).toLower() && c.field == QLatin1String(own.field))
            return GetText(own.textId, QLatin1String(own.text));
    // The last resort is the column's name without a leading underscore: "_IVF" is shown as "IVF".
    return c.field.startsWith(QLatin1Char('_')) ? c.field.mid(1) : c.field;
}

// Room for the widest value of the field: its size for a text (within
// reason), a date, or a number.
int valueWidth(const platform::db::Field* f, const QWidget* control) {
    using platform::db::FieldType;
    // Twelve characters serve for other types and for a field not found. Text sizes are kept
    // between 6 and 24: a size of 2 gets room for 6, one of 60 room for 24. The width of the digit
    // 0 in the control's own font is the measure.
    int characters = 12;
    if (f) {
        switch (f->dataType()) {
        case FieldType::FixedText: characters = std::clamp(f->size(), 6, 24); break;
        case FieldType::Date: characters = 11; break;
        case FieldType::Double: characters = 14; break;
        default: break;
        }
    }
    return control->fontMetrics().horizontalAdvance(QLatin1Char('0')) * characters + 16;
}

} // namespace

// Builds all pages at once, whichever is shown first. The captions are read a single time before
// the loop, as the query covers every page.
Tf_MoreData::Tf_MoreData(TDM& dm, QWidget* parent) : QDialog(parent), PageControl1(new QTabWidget(this)) {
    setObjectName(QStringLiteral("f_MoreData"));
    platform::ui::onHelpRequest(this, [] { ShowHelp(QStringLiteral("Details")); });
    setWindowTitle(QStringLiteral("Additional data"));
    resize(kWindowWidth, 620);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);

    const auto captions = designCaptions(dm);
    int pageNumber = 0;
    for (const PageDef& def : pages()) {
        ++pageNumber;
        auto* scroll = new QScrollArea(PageControl1);
        scroll->setWidgetResizable(true);
        auto* page = new QWidget(scroll);
        page->setObjectName(QStringLiteral("TabSheet%1").arg(pageNumber));
        auto* grid = new QGridLayout(page);
        // The labels and controls first, then as many pairs side by side as
        // the window's width holds, at most three: no column is cut off.
        std::vector<std::pair<QLabel*, QWidget*>> pairs;
        int widest = 0;
        for (const ControlDef& c : def.controls) {
            platform::db::DataSource* source = dm.DataSourceByName(QString::fromLatin1(c.source));
            // An unknown source is a mistake in the page definitions, not in the patient's data,
            // so it ends the construction instead of leaving a control out.
            if (!source)
                throw std::logic_error(std::string("the data module has no data source ") + c.source);
            QWidget* control = makeControl(c, *source, page);
            control->setObjectName(QStringLiteral("db") + c.field);
            const platform::db::Dataset* ds = source->dataSet();
            const platform::db::Field* f = ds ? ds->findField(c.field) : nullptr;
            // Memos and check boxes keep their natural size. A lookup is measured by its key
            // field, the column it is bound to, and not by the lookup field.
            if (c.kind == Kind::Edit || c.kind == Kind::Lookup)
                control->setMinimumWidth(valueWidth(f && f->kind() == platform::db::FieldKind::Lookup && ds
                                                        ? ds->findField(f->keyFields)
                                                        : f,
                                                    control));
            auto* label = new QLabel(captionOf(c, f, captions), page);
            // The widest pair of label and control on the page decides how many pairs fit side by
            // side.
            widest = std::max(widest, label->sizeHint().width() +
                                          std::max(control->minimumWidth(), control->minimumSizeHint().width()));
            pairs.emplace_back(label, control);
            // Kept in layout order, on which ControlOf relies to return the first control of a
            // field.
            m_controls.push_back({pageNumber, c.field, control});
        }
        const int spacing = grid->horizontalSpacing() >= 0 ? grid->horizontalSpacing() : 6;
        const int room = kWindowWidth - 2 * kPageMargin - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        // With a scroll bar of 17 pixels the room is 980 - 48 - 17 = 915. With a spacing of 6, a
        // widest pair of 280 gives 915 / 298 = 3 columns and one of 400 gives 915 / 418 = 2. A
        // pair wider than the room still gets one column, and the scroll area takes the excess.
        const int columns = std::clamp(room / std::max(1, widest + 3 * spacing), 1, kColumns);
        // Rounded up so that the last pairs find a place: 20 pairs in 3 columns need (20 + 2) / 3
        // = 7 rows. A page without controls has 0 rows, but then the loop that divides by rows
        // does not run.
        const int rows = (static_cast<int>(pairs.size()) + columns - 1) / columns;
        for (int i = 0; i < static_cast<int>(pairs.size()); ++i) {
            // Pairs run down a column before the next one starts. With 7 rows, index 8 lands in
            // row 1 of the second pair of grid columns: label in column 2, control in column 3.
            const int row = i % rows;
            const int column = 2 * (i / rows);
            grid->addWidget(pairs[i].first, row, column, Qt::AlignRight | Qt::AlignTop);
            grid->addWidget(pairs[i].second, row, column + 1, Qt::AlignTop);
        }
        // The empty row below the last pair takes the spare height, which keeps the pairs together
        // at the top.
        grid->setRowStretch(rows, 1);
        scroll->setWidget(page);
        PageControl1->addTab(scroll, QString::fromLatin1(def.caption));
    }
}

Tf_MoreData::~Tf_MoreData() {
    if (f_MoreData == this)
        f_MoreData = nullptr;
}

// Pages count from 1 here, as in ShowMoreDataPage, while the tab widget counts from 0.
QWidget* Tf_MoreData::ControlOf(int page, const QString& fieldName) const {
    for (const Control& c : m_controls)
        if (c.page == page && c.fieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return c.widget;
    return nullptr;
}

// Accepting and rejecting both come through here. Returning without the base call leaves the modal
// loop running, so the user can correct the refused entry.
void Tf_MoreData::done(int r) {
    if (!platform::ui::DataControl::commitFocused())
        return;
    QDialog::done(r);
}

// Both checks come before the window is made, so a refused call leaves nothing to release. exec()
// returns only when the window has closed; each showing thus builds the window and reads its
// captions anew.
void ShowMoreDataPage(int page, const QWidget* mainWindow) {
    if (page < 1 || page > Tf_MoreData::kPageCount) {
        platform::ui::Dialogs::error(
            QStringLiteral("The additional data have no page %1 (pages 1 to %2).").arg(page).arg(Tf_MoreData::kPageCount));
        return;
    }
    if (!DM) {
        platform::ui::Dialogs::error(QStringLiteral("The additional data cannot be shown: the data module is not open."));
        return;
    }
    if (!f_MoreData)
        f_MoreData = new Tf_MoreData(*DM);
    f_MoreData->PageControl1->setCurrentIndex(page - 1);
    if (mainWindow)
        f_MoreData->move(mainWindow->x() - 20, mainWindow->y() + 50);
    // Comes after the move, since the offset from the main window can push the window over the
    // screen's edge. Without a main window no offset is applied, but the window is still checked.
    platform::ui::keepOnScreen(f_MoreData, mainWindow);
    f_MoreData->exec();
    delete f_MoreData;
    f_MoreData = nullptr;
}

} // namespace ossira5
