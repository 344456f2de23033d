// The builders of the main window's other control types: lookup combos,
// date pickers, check boxes, risk texts, labels, memos, rich edits, group
// boxes and panels.
#include "mainform.h"

#include "core/config.h"
#include "core/dm.h"
#include "core/settings.h"
#include "core/tablepasswords.h"
#include "core/translation.h"

#include "db/dberror.h"
#include "ui/dbcheckbox.h"
#include "ui/dbcombobox.h"
#include "ui/dbdateedit.h"
#include "ui/dbmemo.h"
#include "ui/dbtext.h"
#include "ui/dialogs.h"
#include "ui/tag.h"

#include <QDate>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextEdit>

namespace ossira5 {

using namespace platform::db;
using platform::ui::setTag;

namespace {

// The table of a lookup combo's rows, as its design row names it.
constexpr const char* kLookupTableProperty = "lookupTable";

// Finds the record data source by the row's TableName, or throws, so a builder can use the result
// without a null test. The message names the control by ControlName, or by FieldName when the row
// has no ControlName.
DataSource* recordSource(const TDesignRow& row) {
    DataSource* source = DM->DataSourceByName(row.TableName);
    if (!source)
        throw DbError(QStringLiteral("bind the control %1").arg(row.ControlName.isEmpty() ? row.FieldName : row.ControlName),
                      ErrFieldNotFound, QStringLiteral("there is no record data source %1").arg(row.TableName));
    return source;
}

// Names of the lookup statement that stand as they are in its text must be
// plain column and table names.
QString checkedName(const QString& name, const char* column) {
    // The pattern is anchored at both ends and needs at least one character, so an empty name is
    // refused as well: CITY_1 passes, while 1CITY, "CITY X" and an empty text throw. The static
    // keeps one compiled expression for later calls.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!plain.match(name).hasMatch())
        throw DbError(QStringLiteral("build the lookup statement"), ErrSqlSyntax,
                      QStringLiteral("%1 \"%2\" is not a plain name").arg(QLatin1String(column), name));
    return name;
}

// Raised before each use, so the first query is qryLookup1. It is not reset between calls, which
// keeps the names apart even when several combos read the same table.
int lookupSerial = 0;

} // namespace

// Builds and opens the lookup query first and only then the combo over it, so a row with an
// unusable name or statement throws before a widget exists. The combo has two data sides:
// setDataSource and setDataField bind it to the record being edited, setLookup to the rows it
// offers.
void TMainForm::CreateLookupControl(const TDesignRow& Row) {
    // 1. The lookup statement and its query, owned by the data module.
    const QString display = checkedName(Row.LookupDisplay, "LookupDisplay");
    // An AsExpression goes into the select list as it stands, and LookupField is then not checked.
    // The combo still looks for its key under LookupField, so the expression needs to deliver a
    // column of that name, for instance through an alias.
    const QString key = Row.AsExpression.isEmpty() ? checkedName(Row.LookupField, "LookupField") : Row.AsExpression;
    // The leading blank belongs to the clause, so a row without a condition adds nothing to the
    // statement.
    const QString where = Row.whereCondition.isEmpty() ? QString() : QStringLiteral(" WHERE ") + Row.whereCondition;
    const QString name = QStringLiteral("qryLookup%1").arg(++lookupSerial);
    // With LookupDisplay NAME, LookupField ID, LookupTableName CITY and whereCondition ID > 0 the
    // text becomes: SELECT NAME, ID FROM CITY WHERE ID > 0 ORDER BY NAME.
    Query& q = DM->addQuery(name, &DM->OssiraConnection,
                            QStringLiteral("SELECT ") + display + QStringLiteral(", ") + key + QStringLiteral(" FROM ") +
                                checkedName(Row.LookupTableName, "LookupTableName") + where +
                                QStringLiteral(" ORDER BY ") + display);
    // Has to be set before open() to take part in this first opening. It stays on the query, so it
    // is also in place when RefreshLookupLists opens it again.
    q.beforeOpen = QueryBeforeOpenPasswords;
    q.open();
    DM->addDataSource(QStringLiteral("src") + name, &q);
    // 2. The combo.
    auto* combo = new platform::ui::DBLookupCombo(parentFor(Row));
    combo->setLayoutDirection(layoutDirection());
    combo->setGeometry(Row.Left, Row.Top, Row.Width, Row.Height);
    combo->onKeyPress = [this](QWidget* s, int& k) { EnterKeyPress(s, k); };
    // The level picks the exit handler, but fieldExit accepts a lookup combo only at levels 5 and
    // 6. With another CalculationSensitive, leaving the combo starts no recalculation.
    combo->onExit = ExitHandlerForLevel(Row.CalculationSensitive);
    combo->onBeforeDropDown = [this](QWidget* s) { MyBeforeDropdown(s); };
    combo->setDataSource(recordSource(Row));
    combo->setDataField(Row.FieldName);
    // 3.
    if (!Row.FieldName.isEmpty() && !Row.CtrlOnTabsheet)
        combo->setObjectName(Row.FieldName);
    // ControlName takes precedence over the FieldName set just before. On the tab sheet the name
    // is ControlName even when that is empty.
    if (Row.CtrlOnTabsheet || !Row.ControlName.isEmpty())
        combo->setObjectName(Row.ControlName);
    // 4. The key stays LookupField even when an expression was selected.
    combo->setLookup(&q, Row.LookupField, display);
    // RefreshLookupLists finds the combos of a table by this property. A combo without it would
    // keep its old rows after the table was edited.
    combo->setProperty(kLookupTableProperty, Row.LookupTableName.trimmed());
    combo->onChange = [this](QWidget* s) { LookupTableFirst(s); };
    // 5.
    SetDesignTabOrder(combo, Row);
    combo->setVisible(Row.visible);
    // 6.
    if (!Row.CtrlOnTabsheet && Row.DescriptionLeft > 0) {
        // The caption is a separate label on the row's panel. Rows on the tab sheet, and rows
        // whose DescriptionLeft is 0 or less, get none.
        auto* label = new QLabel(DesignCaption(Row), panelFor(Row.ZPanel));
        label->setWordWrap(Row.WordWrap);
        label->setLayoutDirection(layoutDirection());
        label->move(Row.DescriptionLeft, Row.DescriptionTop);
        // The size comes from the text, the wrapping and the direction, so those are set first.
        label->adjustSize();
        setTag(label, -1);
        label->setObjectName(QStringLiteral("lbl_") + Row.ControlName);
        // DescriptionLeft is above 0 in this branch, so what hides the label here is a
        // DescriptionTop of 0 or a row that is not visible.
        label->setVisible(Row.visible && Row.DescriptionLeft != 0 && Row.DescriptionTop != 0);
    }
}

// Brings the combos over one table up to date after its rows have changed: each matching query is
// closed and opened again, then its combo is refreshed. The table name is compared without regard
// to case.
void TMainForm::RefreshLookupLists(const QString& table) {
    // findChildren searches the whole tree below the window, so combos on nested panels and tab
    // sheets are reached too.
    for (auto* combo : findChildren<platform::ui::DBLookupCombo*>()) {
        if (combo->property(kLookupTableProperty).toString().compare(table, Qt::CaseInsensitive) != 0)
            continue;
        platform::db::Dataset* rows = combo->lookupDataSet();
        if (!rows)
            continue;
        try {
            // The statement runs again: a query's rows are those of its last run.
            rows->close();
            rows->open();
        } catch (const platform::db::DbError& e) {
            // The first failed read is reported and ends the walk. The combos that would have come
            // after it keep the rows they have.
            platform::ui::Dialogs::error(QStringLiteral("read the list of %1 again: ").arg(table) + e.text(), {}, this);
            return;
        }
        // Comes after open(), so that the combo works from the new rows and not from the closed
        // set.
        combo->refreshLookup();
    }
}

// Moves the cursor of the lookup rows, not that of the edited record. A sender of another type, a
// combo without a lookup set and a closed set are passed over.
void TMainForm::LookupTableFirst(QWidget* Sender) {
    if (auto* combo = dynamic_cast<platform::ui::DBLookupCombo*>(Sender))
        if (combo->lookupDataSet() && combo->lookupDataSet()->active())
            combo->lookupDataSet()->first();
}

// Builds a date picker bound to the record field, with its caption label. A row for the tab sheet
// is put on m_unplaced here, not on TabSheet3 as parentFor would do for combos and memos.
void TMainForm::CreateDateControl(const TDesignRow& Row) {
    auto* picker = new platform::ui::DBDateEdit(Row.CtrlOnTabsheet ? m_unplaced : panelFor(Row.ZPanel));
    picker->setLayoutDirection(layoutDirection());
    picker->setGeometry(Row.Left, Row.Top, Row.Width, Row.Height);
    picker->setDataSource(recordSource(Row));
    picker->setDataField(Row.FieldName);
    // Without a ControlName the name is made from the field: DOB gives dbdtp_DOB.
    picker->setObjectName(Row.ControlName.isEmpty() ? QStringLiteral("dbdtp_") + Row.FieldName : Row.ControlName);
    picker->setFieldCaption(DesignFieldName(Row)); // its messages name it so
    // The calendar of a date of birth opens 45 years back, so a picker built in 2020 starts at
    // 1975. The year is taken once, when the control is built.
    if (Row.FieldName.compare(QLatin1String("DOB"), Qt::CaseInsensitive) == 0)
        picker->setPopupStartYear(QDate::currentDate().year() - 45);
    SetDesignTabOrder(picker, Row);
    picker->setVisible(Row.visible);
    picker->onKeyPress = [this](QWidget* s, int& k) { EnterKeyPress(s, k); };
    // fieldExit accepts a date picker at levels 2, 4, 5 and 6, so levels 1, 3 and 7 have no effect
    // on this control.
    picker->onExit = ExitHandlerForLevel(Row.CalculationSensitive);
    picker->onDropDown = [this](QWidget* s) { MyDropdown(s); };
    picker->onClick = [this](QWidget* s) { MyClick(s); };
    BindDateShortcuts(picker);
    if (!Row.CtrlOnTabsheet) {
        auto* label = new QLabel(DesignCaption(Row), panelFor(Row.ZPanel));
        label->setLayoutDirection(layoutDirection());
        label->move(Row.DescriptionLeft, Row.DescriptionTop);
        label->adjustSize();
        setTag(label, -1);
        label->setObjectName(QStringLiteral("lbl_") + Row.ControlName);
        // A 0 in either description coordinate means that the row wants no caption shown. The
        // label is still made and can be found by its name.
        label->setVisible(Row.visible && Row.DescriptionLeft != 0 && Row.DescriptionTop != 0);
    }
}

// The caption is the text of the box itself, so no separate label is made. The box goes on the
// panel of ZPanel whatever CtrlOnTabsheet says.
void TMainForm::CreateCheckControl(const TDesignRow& Row) {
    auto* box = new platform::ui::DBCheckBox(panelFor(Row.ZPanel));
    box->setLayoutDirection(layoutDirection() == Qt::LeftToRight ? Qt::RightToLeft : Qt::LeftToRight); // text left of the box
    box->setGeometry(Row.Left, Row.Top, Row.Width, Row.Height);
    box->onKeyPress = [this](QWidget* s, int& k) { EnterKeyPress(s, k); };
    box->onExit = ExitHandlerForLevel(Row.CalculationSensitive);
    box->setDataSource(recordSource(Row));
    box->setDataField(Row.FieldName);
    setTag(box, -1);
    if (!Row.ControlName.isEmpty())
        box->setObjectName(Row.ControlName);
    box->setText(DesignCaption(Row));
    SetDesignTabOrder(box, Row);
    // For this type a Left or Top of 0 hides the control, as a 0 in the description coordinates
    // does for caption labels.
    box->setVisible(Row.visible && Row.Left != 0 && Row.Top != 0);
}

// Shows a calculated risk as read-only text, places it by the settings of its panel and, when the
// row names cut-off entries, records the limits in RiskCutOffList. The object name has to be final
// before that, because the list entry takes a copy of it.
void TMainForm::CreateRiskControl(const TDesignRow& Row) {
    auto* text = new platform::ui::DBText(panelFor(Row.ZPanel));
    if (Row.CtrlOnTabsheet)
        text->setObjectName(Row.ControlName);
    text->setWordWrap(Row.WordWrap);
    text->setLayoutDirection(layoutDirection());
    // Only x is left as it is here. It is settled below, once the panel's row has been looked up.
    text->setGeometry(text->x(), Row.Top, Row.Width, Row.Height);
    Table& panels = DM->TblPanels;
    const bool panelFound = locatePanelRow(panels, QStringLiteral("Panel") + QString::number(Row.ZPanel));
    // The panel's field is read only when the row was found. Otherwise the text counts as not
    // centred.
    const bool centred = panelFound && panels[QStringLiteral("CenterVertikal")].asBoolean();
    if (panelFound) {
        // Centring uses the width of Panel5, whichever panel holds the text: with Panel5 at 800
        // and a text of 200, x is 400 - 100 = 300. The width must therefore be set before this
        // line.
        text->move(centred ? panel5Width() / 2 - text->width() / 2 : Row.DescriptionLeft, text->y());
        if (centred)
            text->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        // One value for the window: the risk text built last on a panel that was found decides it.
        RiskTextLeft = text->x();
    }
    DataSource* source = recordSource(Row);
    text->setDataSource(source);
    text->setDataField(Row.FieldName);
    text->setVisible(Row.visible);
    // The default name joins the data source's name, the field and DbTxt. A ControlName in the row
    // replaces it just below.
    if (!Row.CtrlOnTabsheet)
        text->setObjectName(source->name() + Row.FieldName + QStringLiteral("DbTxt"));
    if (!Row.ControlName.isEmpty())
        text->setObjectName(Row.ControlName);
    // Both entry names are needed; a row with only one gets no cut-off record. They are names of
    // entries in the Cut Off section, not the limits themselves.
    if (!Row.cutOffEntryMax.isEmpty() && !Row.cutOffEntryMin.isEmpty()) {
        Table& config = DM->TblConfig;
        const QString section = QStringLiteral("Cut Off");
        TMinMax m;
        // The -1 passed with each read is the value for an entry that gives none, so a limit of -1
        // is to be taken as not configured.
        m.Min = ReadConfigInt(config, section, Row.cutOffEntryMin, -1);
        m.Max = ReadConfigInt(config, section, Row.cutOffEntryMax, -1);
        m.DataField = Row.FieldName;
        m.ControlName = text->objectName();
        m.T21 = ReadConfigInt(config, section, QStringLiteral("T21"), -1);
        m.T18 = ReadConfigInt(config, section, QStringLiteral("T18"), -1);
        m.NTDRiskCO = ReadConfigInt(config, section, QStringLiteral("NTDRiskCO"), -1);
        m.NTDMoMCO = ReadConfigFloat(config, section, QStringLiteral("NTDMoMCO"), -1.0);
        // Stored before AttachRiskText runs, so the list already holds this text's limits by then.
        RiskCutOffList.push_back(m);
        AttachRiskText(text);
    }
    if (!Row.CtrlOnTabsheet) {
        auto* label = new QLabel(panelFor(Row.ZPanel));
        label->setLayoutDirection(layoutDirection());
        setTag(label, -1);
        label->setObjectName(QStringLiteral("lbl_") + Row.ControlName);
        QString caption = DesignCaption(Row);
        // The blanks are added before the label is measured. They count in its width, and the
        // visible characters end up slightly left of the centre.
        if (centred && Settings.Language.Language.compare(QLatin1String("CHT"), Qt::CaseInsensitive) == 0)
            caption += QStringLiteral("   ");
        label->setText(caption);
        label->adjustSize();
        int left = Row.DescriptionLeft;
        if (centred) {
            // Needs the width from adjustSize above: a label of 120 with Panel5 at 800 starts at
            // 400 - 60 = 340.
            left = panel5Width() / 2 - label->width() / 2;
            label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        }
        label->move(left, Row.DescriptionTop);
        // Tests the computed left and not DescriptionLeft, so a centred caption is shown even when
        // the row leaves DescriptionLeft at 0.
        label->setVisible(Row.visible && left != 0 && Row.DescriptionTop != 0);
    }
}

// Builds a free-standing caption. Its x is, in this order, the centred position when the panel
// asks for it, DescriptionLeft when above 0, or else Left. A row for the tab sheet, or one whose
// panel is not found, keeps Left.
void TMainForm::CreateLabelControl(const TDesignRow& Row) {
    auto* label = new QLabel(Row.CtrlOnTabsheet ? m_unplaced : panelFor(Row.ZPanel));
    label->setLayoutDirection(layoutDirection());
    setTag(label, -1);
    label->setWordWrap(Row.WordWrap);
    if (Row.CtrlOnTabsheet || !Row.ControlName.isEmpty())
        label->setObjectName(Row.ControlName);
    QString caption = DesignCaption(Row);
    int left = Row.Left;
    if (!Row.CtrlOnTabsheet) {
        Table& panels = DM->TblPanels;
        if (locatePanelRow(panels, QStringLiteral("Panel") + QString::number(Row.ZPanel))) {
            if (panels[QStringLiteral("CenterVertikal")].asBoolean()) {
                if (Settings.Language.Language.compare(QLatin1String("CHT"), Qt::CaseInsensitive) == 0)
                    caption += QStringLiteral("   ");
                // Text and size are set here already, because centring needs the final width. The
                // same two calls below serve the other cases.
                label->setText(caption);
                label->adjustSize();
                left = panel5Width() / 2 - label->width() / 2;
                label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
            } else if (Row.DescriptionLeft > 0) {
                left = Row.DescriptionLeft;
            }
        }
    }
    label->setText(caption);
    label->adjustSize();
    label->move(left, Row.Top);
    label->setVisible(Row.visible);
}

// Builds a memo bound to the record field. Scroll chooses the bars: 1 is horizontal, 2 vertical, 3
// both, and another value neither.
void TMainForm::BuildDBMemo(const TDesignRow& Row) {
    auto* memo = new platform::ui::DBMemo(parentFor(Row));
    memo->setLayoutDirection(layoutDirection());
    memo->setGeometry(Row.Left, Row.Top, Row.Width, Row.Height);
    memo->setDataSource(recordSource(Row));
    memo->setDataField(Row.FieldName);
    memo->setVisible(Row.visible);
    if (!Row.ControlName.isEmpty())
        memo->setObjectName(Row.ControlName);
    memo->setHorizontalScrollBarPolicy(Row.Scroll == 1 || Row.Scroll == 3 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    memo->setVerticalScrollBarPolicy(Row.Scroll == 2 || Row.Scroll == 3 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // With a horizontal bar the lines must not wrap, or there would be nothing to scroll sideways.
    // Without one they wrap at the width of the memo, so that long lines stay readable.
    memo->setLineWrapMode(Row.Scroll == 1 || Row.Scroll == 3 ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
}

// A memo without a data source: its text is neither read from the record nor written to it. Scroll
// has the same codes as in BuildDBMemo.
void TMainForm::BuildMemo(const TDesignRow& Row) {
    auto* memo = new QPlainTextEdit(parentFor(Row));
    memo->setLayoutDirection(layoutDirection());
    memo->setGeometry(0, Row.Top, Row.Width, Row.Height); // the design gives no Left
    memo->setVisible(Row.visible);
    if (!Row.ControlName.isEmpty())
        memo->setObjectName(Row.ControlName);
    memo->setHorizontalScrollBarPolicy(Row.Scroll == 1 || Row.Scroll == 3 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    memo->setVerticalScrollBarPolicy(Row.Scroll == 2 || Row.Scroll == 3 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

// A plain rich-text widget, not bound to a field; the data-aware one comes from
// CreateRichEditControl. It starts at the panel's left edge whatever Left says.
void TMainForm::BuildRichEdit(const TDesignRow& Row) {
    auto* edit = new QTextEdit(Row.CtrlOnTabsheet ? m_unplaced : panelFor(Row.ZPanel));
    edit->setLayoutDirection(layoutDirection());
    edit->setGeometry(0, Row.Top, Row.Width, Row.Height);
    if (!Row.ControlName.isEmpty())
        edit->setObjectName(Row.ControlName);
    edit->setVisible(Row.visible);
}

void TMainForm::BuildGroupBox(const TDesignRow& Row) {
    auto* box = new QGroupBox(Row.CtrlOnTabsheet ? m_unplaced : panelFor(Row.ZPanel));
    box->setLayoutDirection(layoutDirection());
    box->setGeometry(Row.Left, Row.Top, Row.Width, Row.Height);
    box->setVisible(Row.visible);
    if (!Row.ControlName.isEmpty())
        box->setObjectName(Row.ControlName);
    // The title depends on the text number alone: a row with a Description but no positive
    // Description_ID gets a box without a title.
    if (Row.Description_ID > 0)
        box->setTitle(GetText(Row.Description_ID, Row.Description));
}

// An empty styled frame at the left edge of its parent. Its object name is what FindComponent can
// later find it by.
void TMainForm::BuildPanel(const TDesignRow& Row) {
    auto* panel = new QFrame(Row.CtrlOnTabsheet ? m_unplaced : panelFor(Row.ZPanel));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setLayoutDirection(layoutDirection());
    panel->setGeometry(0, Row.Top, Row.Width, Row.Height);
    panel->setVisible(Row.visible);
    if (!Row.ControlName.isEmpty())
        panel->setObjectName(Row.ControlName);
}

} // namespace ossira5
