/*
 * Takes the user through recording a new lot on two pages of one stacked widget. The constructor
 * builds and connects both pages and calls FormCreate, which sets the texts and fills the marker
 * and instrument lists once; FormActivate puts the wizard back to its start when it is shown.
 * Choosing a marker looks up its latest lot and offers that lot's unit and instrument on page 2,
 * while UpdateSaveButton keeps Save off until both are filled. Save gathers the fields into a
 * NewLot for SaveNewLot, and the dialog is accepted when the outcome is Saved.
 */
#include "newlotwizard.h"
#include "lotguide.h"

#include "core/datamain.h"
#include "core/harvelglobals.h"
#include "core/newlot.h"
#include "core/setup.h"

#include "db/connectionlost.h"
#include "db/table.h"
#include "ui/datetext.h"
#include "ui/dialogs.h"
#include "ui/typeddateedit.h"
#include "ui/guard.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace harvel {

using platform::ui::guarded;
using platform::ui::showErrorsOf;

using namespace platform::db;

QDate WizardDate(const QString& text) {
    return platform::ui::dateFromTypedText(text, platform::ui::workstationDateFormat());
}

Tf_NewRecrd::Tf_NewRecrd(TDM& dm, QWidget* parent) : QDialog(parent), m_dm(dm) {
    setObjectName(QStringLiteral("f_NewRecrd"));
    OpenLotGuideOnF1(this);
    setFixedSize(515, 252);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    PageControl1 = new QStackedWidget(this);
    layout->addWidget(PageControl1);
    // Returns the widget with its own type, so creating, naming and assigning fit in one
    // expression.
    const auto named = [](auto* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };

    // Page and widgets are made without a parent; adding them to the layout and the stacked widget
    // gives them one, which then deletes them.
    auto* page1 = new QWidget;
    auto* p1 = new QGridLayout(page1);
    Label2 = named(new QLabel(QStringLiteral("Marker")), "Label2");
    ComboBox1 = named(new QComboBox, "ComboBox1");
    Button1 = named(new QPushButton(QStringLiteral("Next")), "Button1");
    Button2 = named(new QPushButton(QStringLiteral("Cancel")), "Button2");
    p1->addWidget(Label2, 0, 0);
    p1->addWidget(ComboBox1, 0, 1, 1, 2);
    p1->setRowStretch(1, 1);
    p1->addWidget(Button1, 2, 1);
    p1->addWidget(Button2, 2, 2);
    PageControl1->addWidget(page1);

    auto* page2 = new QWidget;
    auto* p2 = new QGridLayout(page2);
    Label3 = named(new QLabel(QStringLiteral("Marker")), "Label3");
    Label4 = named(new QLabel(QStringLiteral("Instrument")), "Label4");
    Label5 = named(new QLabel(QStringLiteral("Unit")), "Label5");
    Label6 = named(new QLabel(QStringLiteral("Lot")), "Label6");
    Label7 = named(new QLabel(QStringLiteral("Since")), "Label7");
    Label8 = named(new QLabel, "Label8");
    QFont bold = Label8->font();
    bold.setBold(true);
    Label8->setFont(bold);
    Label9 = named(new QLabel, "Label9");
    Edit1 = named(new QLineEdit, "Edit1");
    ComboBox2 = named(new QComboBox, "ComboBox2");
    ComboBox2->setEditable(true);
    ComboBox3 = named(new QComboBox, "ComboBox3");
    wwDBDateTimePicker1 = named(new platform::ui::TypedDateEdit, "wwDBDateTimePicker1");
    wwDBDateTimePicker1->setDisplayFormat(platform::ui::workstationDateFormat());
    wwDBDateTimePicker1->setBlank();
    AdvGlassButton1 = named(new QPushButton(QStringLiteral("Save")), "AdvGlassButton1");
    Button4 = named(new QPushButton(QStringLiteral("Cancel")), "Button4");
    Button3 = named(new QPushButton(QStringLiteral("Back")), "Button3");
    p2->addWidget(Label3, 0, 0);
    p2->addWidget(Label8, 0, 1);
    p2->addWidget(Label9, 0, 2, 1, 2);
    p2->addWidget(Label6, 1, 0);
    p2->addWidget(Edit1, 1, 1);
    p2->addWidget(Label4, 2, 0);
    p2->addWidget(ComboBox2, 2, 1);
    p2->addWidget(Label5, 3, 0);
    p2->addWidget(ComboBox3, 3, 1);
    p2->addWidget(Label7, 4, 0);
    p2->addWidget(wwDBDateTimePicker1, 4, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button3);
    buttons->addStretch(1);
    buttons->addWidget(AdvGlassButton1);
    buttons->addWidget(Button4);
    p2->addLayout(buttons, 5, 0, 1, 4);
    PageControl1->addWidget(page2);

    connect(ComboBox1, &QComboBox::currentIndexChanged, this, guarded([this](int) { ComboBox1Change(); }));
    // The instrument box is editable, so it is watched by its text: typing a name need not change
    // the index. The unit box is a plain list, where the index is enough.
    connect(ComboBox2, &QComboBox::currentTextChanged, this, guarded([this](const QString&) { UpdateSaveButton(); }));
    connect(ComboBox3, &QComboBox::currentIndexChanged, this, guarded([this](int) { UpdateSaveButton(); }));
    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));
    connect(Button3, &QPushButton::clicked, this, guarded([this] { Button3Click(); }));
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button4, &QPushButton::clicked, this, &QDialog::reject);
    // The button's slot closes the wizard, not AdvGlassButton1Click itself. A caller of that
    // method gets the result and the window stays open.
    connect(AdvGlassButton1, &QPushButton::clicked, this, guarded([this] {
        if (AdvGlassButton1Click())
            accept();
    }));
    connect(this, &QDialog::finished, this, guarded([this](int) { Button1->setEnabled(false); })); // FormClose
    // The connections already stand at this point, so filling the lists can run their handlers.
    // FormCreate blocks ComboBox1 for this reason; ComboBox2 leads to UpdateSaveButton alone and
    // needs no block.
    FormCreate();
    // Centres the window on the free part of the screen. With 1920 x 1040 available from (0, 0)
    // the centre is (959, 519), that of the 515 x 252 window is (257, 125), so it moves to (702,
    // 394). Without a screen the position is left alone.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void Tf_NewRecrd::FormCreate() {
    const QString section = QStringLiteral("NewRecord");
    const auto text = [&](const char* key) { return Lang(section, QLatin1String(key), QLatin1String(key)); };
    Label2->setText(text("Marker"));
    Label3->setText(text("Marker"));
    Label4->setText(text("Instrument"));
    Label5->setText(text("Unit"));
    Label6->setText(text("Lot"));
    Label7->setText(text("Since"));
    Button3->setText(text("Back"));
    AdvGlassButton1->setText(text("Save"));
    // Both Cancel buttons share one text, which comes from section HistoricalExport and not from
    // NewRecord.
    const QString cancel = Lang(QStringLiteral("HistoricalExport"), QStringLiteral("Cancel"), QStringLiteral("Cancel"));
    Button2->setText(cancel);
    Button4->setText(cancel);
    Button1->setText(Lang(QStringLiteral("Buttons"), QStringLiteral("Next"), QStringLiteral("Next")));
    Table& markers = m_dm.tbl_OsMarkers;
    if (!markers.active())
        markers.open();
    // Adding the first entry moves the index from -1 to 0, which would run ComboBox1Change while
    // the list is still being filled.
    ComboBox1->blockSignals(true);
    ComboBox1->addItem(QStringLiteral(" "));
    // The marker's id travels with its name as item data, where chosenMarkerId finds it. The loop
    // moves the cursor of the data module's own table and leaves it at the end.
    for (markers.first(); !markers.eof(); markers.next())
        ComboBox1->addItem(markers.field(QStringLiteral("Parameter")).asString(), markers.field(QStringLiteral("Marker_ID")).asInteger());
    ComboBox1->blockSignals(false);
    ComboBox2->addItem(QStringLiteral(" "));
    ComboBox2->addItems(InstrumentNames(m_dm));
}

void Tf_NewRecrd::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    showErrorsOf([this] { FormActivate(); });
}

// Edit1 and ComboBox3 are not reset here: ComboBox1Change clears and refills them as soon as a
// marker is chosen.
void Tf_NewRecrd::FormActivate() {
    setWindowTitle(Lang(QStringLiteral("WindowTitle"), QStringLiteral("TNewRecord"), QStringLiteral("Harvel 2")));
    Label9->clear();
    PageControl1->setCurrentIndex(0);
    ComboBox1->setCurrentIndex(0);
    // Set explicitly, because setCurrentIndex(0) sends no signal when the blank entry was already
    // chosen, and ComboBox1Change would not run.
    Button1->setEnabled(false);
    if (!m_dm.tbl_Analyzer.active())
        m_dm.tbl_Analyzer.open();
    ComboBox2->setCurrentText(QStringLiteral(" "));
    // ScrollAllowed is no member of the wizard but shared with the lot register, where a refused
    // post leaves it false.
    ScrollAllowed = true;
    wwDBDateTimePicker1->setFieldCaption(Label7->text());
    wwDBDateTimePicker1->setBlank();
    // Called directly for the case that the boxes were blank already and sent no signal.
    UpdateSaveButton();
}

// The blank first entry carries no data, so it reads as 0.
int Tf_NewRecrd::chosenMarkerId() const { return ComboBox1->currentData().toInt(); }

// Index 0 is the blank entry and -1 means none; neither is a marker, so Next goes off and page 2
// keeps its contents.
void Tf_NewRecrd::ComboBox1Change() {
    Button1->setEnabled(ComboBox1->currentIndex() > 0);
    if (ComboBox1->currentIndex() <= 0)
        return;
    const int markerId = chosenMarkerId();
    const LatestLot latest = LatestLotOf(m_dm, markerId);
    Edit1->clear();
    Label9->setText(Lang(QStringLiteral("NewRecord"), QStringLiteral("PrevLot"), QStringLiteral("New Record")) +
                    QStringLiteral(": ") + latest.lotNumber);
    // Emptying and refilling would call UpdateSaveButton for passing states; it runs once at the
    // end instead.
    ComboBox3->blockSignals(true);
    ComboBox3->clear();
    ComboBox3->addItem(QStringLiteral(" "));
    int chosen = 0;
    // The blank entry holds index 0, so count() - 1 is the index of the unit just added, 1 for the
    // first. The first unit with the latest lot's id is taken; without a match, or without a
    // latest unit, chosen stays 0 and the user must pick.
    for (const MarkerUnit& u : UnitsOfMarker(m_dm, markerId)) {
        ComboBox3->addItem(u.unit, u.idUnitOM);
        if (!latest.idUnit.isNull() && u.idUnitOM == latest.idUnit.toInt() && chosen == 0)
            chosen = ComboBox3->count() - 1;
    }
    ComboBox3->setCurrentIndex(chosen);
    ComboBox3->blockSignals(false);
    const QString name = latest.idInstrument.isNull() ? QString() : InstrumentNameOf(latest.idInstrument.toInt());
    const int at = name.isEmpty() ? -1 : ComboBox2->findText(name);
    // findText gives -1 for a name that is not in the list, and 0 is the blank entry; both end on
    // the blank.
    ComboBox2->setCurrentIndex(at > 0 ? at : 0);
    UpdateSaveButton();
}

void Tf_NewRecrd::Button1Click() {
    Label8->setText(ComboBox1->currentText());
    PageControl1->setCurrentIndex(1);
}

// What was entered on page 2 stays. Choosing another marker on page 1 is what clears the lot
// number.
void Tf_NewRecrd::Button3Click() { PageControl1->setCurrentIndex(0); }

// A blank is the lists' first entry, and an empty text is possible in the editable instrument box;
// both count as not filled. Lot number and date do not hold Save back here: the date is looked at
// when Save is pressed.
void Tf_NewRecrd::UpdateSaveButton() {
    const bool ready = ComboBox2->currentText() != QLatin1String(" ") && !ComboBox2->currentText().isEmpty() &&
                       ComboBox3->currentText() != QLatin1String(" ") && !ComboBox3->currentText().isEmpty();
    AdvGlassButton1->setEnabled(ready);
    AdvGlassButton1->setStyleSheet(ready ? QStringLiteral("background-color: rgb(0,128,0); color: white;")
                                         : QStringLiteral("background-color: rgb(224,224,224);"));
}

bool Tf_NewRecrd::IsValidDate() const { return WizardDate(wwDBDateTimePicker1->text()).isValid(); }

bool Tf_NewRecrd::AdvGlassButton1Click() {
    if (!wwDBDateTimePicker1->finishTyping())
        return false; // refused: the picker said why
    NewLot lot;
    lot.markerId = chosenMarkerId();
    lot.marker = ComboBox1->currentText();
    lot.start = WizardDate(wwDBDateTimePicker1->text());
    lot.lotNumber = Edit1->text().trimmed();
    // The instrument can be typed, so blanks around it are cut as with the lot number. The unit is
    // taken as listed.
    lot.instrument = ComboBox2->currentText().trimmed();
    lot.unit = ComboBox3->currentText();
    try {
        const SaveOutcome outcome = SaveNewLot(m_dm, lot);
        // An invalid date empties the picker for a new entry. Each outcome other than Saved
        // returns false, which keeps the wizard open with the remaining entries.
        if (outcome == SaveOutcome::InvalidDate)
            wwDBDateTimePicker1->setBlank();
        return outcome == SaveOutcome::Saved;
    } catch (const std::exception& e) {
        // The wizard stays on its page with what was entered.
        platform::ui::Dialogs::error(
            operationErrorText({}, e, LostOutcome::NothingSaved, entriesKeptText(AdvGlassButton1->text())), {}, this);
        return false;
    }
}

} // namespace harvel
