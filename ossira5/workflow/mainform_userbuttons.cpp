// The user buttons of the main window: up to four toolbar buttons, set up in
// the Buttons table, that hand values of the current record, of the settings
// or fixed ones to the laboratory's library.
#include "hooklibraries.h"
#include "hooks.h"
#include "mainform.h"
#include "userbuttons.h"

#include "core/dm.h"
#include "core/translation.h"

#include "db/dberror.h"
#include "db/query.h"
#include "db/table.h"
#include "shell/library.h"
#include "shell/outsidevalues.h"
#include "ui/dbgrid.h"
#include "ui/guard.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <array>
#include <stdexcept>

namespace ossira5 {

using platform::ui::guarded;

using namespace platform::db;

namespace {

// Creates four hidden toolbar buttons, lets the rows of TblButtons show and caption them, and
// turns a click into one call of the outside library. BuildUserButtons has to run before
// BuildVendracks, which looks the buttons up by name. A click collects patient numbers in
// VendrackPatIDs, then RunVendrack opens the button's parameter rows in DM->qryDLLParams and has
// BuildVendrackParam turn them into values one by one. Both that open query and VendrackPatIDs are
// shared state, so they must be filled before the values are built.
enum { kListTab = 0, kPatientTab = 1 };
// Parameter numbers run from 1 to 10. The library call takes eleven values, so a change here must
// go with the argument list in RunVendrack.
constexpr int kValueCount = 10;

// The value of a field read as the parameter type; empty for another type.
QVariant typedValue(const Field& f, int varType) {
    // 6, the list of patient numbers, is no field type: BuildVendrackParam handles it, and here it
    // gives an empty value.
    switch (varType) {
    case 1: return f.asString();
    case 2: return f.asInteger();
    case 3: return f.asFloat();
    case 4: {
        const QDateTime dt = f.asDateTime();
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    case 5: return f.asBoolean();
    default: return {};
    }
}

// Tied to the scope so that the cursor also comes back when the call throws. Qt stacks override
// cursors, so each set needs exactly one restore; a copy would restore twice.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

// "A|B|C|D" gives Section "A", Entry "B" and Column "C|D": further bars belong to the column name.
// Missing parts come back empty, and nothing is trimmed here.
void SplitSectionEntry(const QString& Text, QString& Section, QString& Entry, QString& Column) {
    const QStringList parts = Text.split(QLatin1Char('|'));
    Section = parts.value(0);
    Entry = parts.value(1);
    Column = parts.size() > 2 ? parts.mid(2).join(QLatin1Char('|')) : QString();
}

void TMainForm::BuildUserButtons() {
    auto* row = qobject_cast<QHBoxLayout*>(PnToolbar->layout());
    const struct {
        QPushButton** button;
        const char* name;
    } buttons[] = {{&BitBtn11, "BitBtn11"}, {&BitBtn12, "BitBtn12"}, {&BitBtn13, "BitBtn13"}, {&BitBtn8, "BitBtn8"}};
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QLatin1String(b.name), PnToolbar);
        button->setObjectName(QLatin1String(b.name));
        // Stays hidden until a row of the Buttons table makes it visible.
        button->hide();
        // Before the stretch that closes the toolbar row, when there is one.
        const bool stretchLast = row && row->count() > 0 && row->itemAt(row->count() - 1)->spacerItem();
        if (row)
            row->insertWidget(stretchLast ? row->count() - 1 : row->count(), button);
        // The four buttons share one handler, which tells them apart by the pointer passed in. It
        // is captured by value because the loop variable is gone when the click comes.
        connect(button, &QPushButton::clicked, this, guarded([this, button] { showErrorsOf([&] { BitBtn12Click(button); }); }));
        *b.button = button;
    }
}

// Rows may name any widget or action of the window, not just the four buttons; a row whose name is
// not found is skipped.
void TMainForm::BuildVendracks() {
    Table& buttons = DM->TblButtons;
    if (!buttons.active())
        buttons.open();
    for (buttons.first(); !buttons.eof(); buttons.next()) {
        QObject* component = FindComponent(buttons[QStringLiteral("Name")].asString().trimmed());
        if (!component)
            continue;
        const bool visible = buttons[QStringLiteral("visible")].asBoolean();
        const int captionId = buttons[QStringLiteral("Caption_ID")].asInteger();
        const QString text = buttons[QStringLiteral("Caption")].asString();
        // Caption_ID 0 means the caption is used as written; any other number goes through the
        // translation, with the caption handed along.
        const QString caption = captionId != 0 ? GetText(captionId, text) : text;
        if (auto* widget = qobject_cast<QWidget*>(component)) {
            widget->setVisible(visible);
            if (auto* button = qobject_cast<QAbstractButton*>(widget))
                button->setText(caption);
        } else if (auto* action = qobject_cast<QAction*>(component)) {
            action->setVisible(visible);
            action->setText(caption);
        }
    }
    buttons.close();
}

// Notes the patients the click is about, then runs the button's call. The patient tab gives at
// most one number, the list tab one for each selected row; any other tab leaves VendrackPatIDs as
// it was. An empty list does not stop the call.
void TMainForm::BitBtn12Click(QWidget* Sender) {
    const int tab = PageControl1->currentIndex();
    if (tab == kPatientTab) {
        VendrackPatIDs.clear();
        if (!DM->TblPatient.isEmpty())
            VendrackPatIDs.push_back(DM->TblPatient[QStringLiteral("Pat_ID")].asInteger());
    } else if (tab == kListTab) {
        VendrackPatIDs.clear();
        Query& list = DM->QryPatList;
        const auto chosen = DBGrid1->selectedBookmarks();
        if (list.active() && !chosen.empty()) {
            // Reading the selected rows moves the list's cursor, so the place is kept and the
            // controls are switched off meanwhile. Both are put back on the error path too, or the
            // grid would stay disconnected.
            const Bookmark here = list.bookmark();
            list.disableControls();
            try {
                for (const Bookmark& b : chosen) {
                    list.gotoBookmark(b);
                    VendrackPatIDs.push_back(list[QStringLiteral("Pat_ID")].asInteger());
                }
            } catch (...) {
                list.gotoBookmark(here);
                list.enableControls();
                throw;
            }
            list.gotoBookmark(here);
            list.enableControls();
        }
    }
    // The number selects both the DLLParams rows and the library entry. It follows this order, not
    // the names: BitBtn8 is 4.
    const int number = Sender == BitBtn11 ? 1 : Sender == BitBtn12 ? 2 : Sender == BitBtn13 ? 3 : Sender == BitBtn8 ? 4 : 0;
    if (number == 0)
        return;
    WaitCursor busy;
    RunVendrack(number);
}

void TMainForm::RunVendrack(int Number) {
    Query& params = DM->qryDLLParams;
    params.close();
    params.setSql(QStringLiteral("SELECT * FROM DLLParams WHERE Button_ID = :button"));
    params.setParam(QStringLiteral("button"), Number);
    params.open();
    QVariantList values;
    for (int nr = 1; nr <= kValueCount; ++nr) {
        QVariant v;
        // A button without parameter rows is still called, with empty values throughout.
        if (!params.isEmpty())
            BuildVendrackParam(nr, v);
        values.append(v);
    }
    params.close();
    values.append(QVariant()); // the eleventh, always empty
    // A local, as the library is, so that the values handed over last until the call has returned.
    platform::shell::OutsideValues outside(values);

    std::unique_ptr<platform::shell::PluginLibrary> library;
    try {
        library = platform::shell::PluginLibrary::load(QStringLiteral("Vendrack"));
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("Unable to Load Vendrack\n" + std::string(e.what()));
    }
    // Button 3 calls "ClickUserBtn3". When the library has no such entry, no call is made.
    const QByteArray entry = "ClickUserBtn" + QByteArray::number(Number);
    if (auto* click = library->function<ClickUserBtnEntry>(entry.constData()))
        click(outside.at(0), outside.at(1), outside.at(2), outside.at(3), outside.at(4), outside.at(5), outside.at(6),
              outside.at(7), outside.at(8), outside.at(9), outside.at(10));
}

// Works on the open qryDLLParams of RunVendrack. The first source filled in wins: a dataset field,
// then a configuration value, then the fixed columns. A number without a row leaves Value empty.
void TMainForm::BuildVendrackParam(int ParamNR, QVariant& Value) {
    Value = QVariant();
    Query& params = DM->qryDLLParams;
    if (!params.locate(QStringLiteral("ParamNR"), ParamNR))
        return;
    const int varType = params[QStringLiteral("VarType")].asInteger();
    const QString datasetName = params[QStringLiteral("DelphiTableName")].asString().trimmed();
    const QString configValue = params[QStringLiteral("ConfigValue")].asString().trimmed();
    if (!datasetName.isEmpty()) {
        Dataset* dataset = DM->findDataset(datasetName);
        // An unknown dataset stops the whole click with an error, whereas a configuration row that
        // is not found only leaves the value empty.
        if (!dataset)
            throw DbError(QStringLiteral("read parameter %1 of the user button").arg(ParamNR), ErrTableNotFound,
                          QStringLiteral("the data module has no dataset %1").arg(datasetName));
        Value = typedValue(dataset->field(params[QStringLiteral("TableField")].asString().trimmed()), varType);
        return;
    }
    if (!configValue.isEmpty()) {
        QString section, entry, column;
        SplitSectionEntry(configValue, section, entry, column);
        Table& config = DM->TblConfig;
        if (LocateConfigRow(config, section, entry)) {
            const QVariant v = config.field(column.trimmed()).value();
            // The configuration value keeps its own type, since VarType is not applied to it. A
            // null of some type becomes a plain empty value.
            Value = v.isNull() ? QVariant() : v;
        }
        return;
    }
    static const char* const fixedColumns[] = {"FixedString", "FixedInt", "FixedFloat", "FixedDate", "FixedBool"};
    // The range check guards the array index: type 2 reads fixedColumns[1], "FixedInt".
    if (varType >= 1 && varType <= 5)
        Value = typedValue(params[QLatin1String(fixedColumns[varType - 1])], varType);
    else if (varType == 6)
        Value = QVariant::fromValue(platform::shell::OutsideIntArray(VendrackPatIDs.begin(), VendrackPatIDs.end()));
}

} // namespace ossira5
