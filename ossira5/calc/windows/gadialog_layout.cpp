// The controls of the gestational-age dialog and their layout.
#include "calc/windows/gadialog.h"
#include "calc/windows/gadialog_dateedit.h"

#include "core/dm.h"
#include "ui/tag.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace ossira5 {

namespace {

// Gives the widget its object name and returns the same pointer with its own type, so it can be
// created, named and assigned in one expression. findChild looks widgets up by these names, as the
// tests do, so a changed name breaks such a lookup at run time, not at compile time.
template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The parent owns the label. The tag is set on the label next to its initial text; callers that
// leave the text empty pass -1.
QLabel* caption(QWidget* parent, const char* name, int tag, const QString& text) {
    auto* l = named(new QLabel(text, parent), name);
    platform::ui::setTag(l, tag);
    return l;
}

// Builds the typed edits and, through display(), the calculated ones. The width is fixed, so the
// grid cannot stretch the edit when a column grows.
QLineEdit* input(QWidget* parent, const char* name, int maxLength, int width) {
    auto* e = named(new QLineEdit(parent), name);
    // A length of 0 leaves Qt's own limit in place; passing it on would make an edit that can hold
    // no text.
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    e->setFixedWidth(width);
    return e;
}

// A result field: input() without a length limit, then closed to typing. Because its focus policy
// lacks the Tab bit, readingOrder() leaves it out of the tab chain.
QLineEdit* display(QWidget* parent, const char* name) {
    auto* e = input(parent, name, 0, 32);
    e->setReadOnly(true);
    // Needed besides read-only, since a read-only QLineEdit still takes the focus by Tab or click.
    e->setFocusPolicy(Qt::NoFocus);
    return e;
}

// The widgets of a grid that take Tab, row by row and left to right, those
// of a group's own grid where the group stands.
void readingOrder(QGridLayout* grid, QList<QWidget*>& order) {
    for (int r = 0; r < grid->rowCount(); ++r)
        for (int c = 0; c < grid->columnCount(); ++c) {
            // Null for an empty cell. A widget that spans several columns is returned for each
            // cell it covers, which is why widgets already in the list are skipped.
            QLayoutItem* item = grid->itemAtPosition(r, c);
            QWidget* w = item ? item->widget() : nullptr;
            if (!w || order.contains(w))
                continue;
            // A group is not put into the list itself, so it is entered again for each column it
            // spans. The first pass appends its widgets and the later ones find them all listed
            // and add nothing.
            if (auto* inner = w->layout() ? qobject_cast<QGridLayout*>(w->layout()) : nullptr) {
                readingOrder(inner, order);
                continue;
            }
            // A bit test, not a comparison: StrongFocus and WheelFocus contain the Tab bit too.
            if (w->focusPolicy() & Qt::TabFocus)
                order << w;
        }
}

} // namespace

// Creates the widgets as children of the dialog and fills m_rows and m_displays, but places
// nothing. It has to run before buildLayout(), which uses these pointers and addresses the
// displays by their position in the vector.
void Tf_Gesalter41::buildControls() {
    lb_PatName = named(new QLabel(this), "lb_PatName");
    lb_PatCode = named(new QLabel(this), "lb_PatCode");
    Edit1 = named(new QLabel(this), "Edit1");
    // This label takes the full width of the grid; without wrapping, a long text would force the
    // dialog wider.
    Edit1->setWordWrap(true);
    // These labels start without text. buildLayout() uses them as row titles, as captions above a
    // date and, for lb_Sampledate, as a column heading.
    Label4 = caption(this, "Label4", -1, {});
    Label28 = caption(this, "Label28", -1, {});
    Label20 = caption(this, "Label20", -1, {});
    Label23 = caption(this, "Label23", -1, {});
    Label39 = caption(this, "Label39", -1, {});
    Label35 = caption(this, "Label35", -1, {});
    lb_Sampledate = caption(this, "lb_Sampledate", -1, {});

    // Two characters for weeks and one for days. The limit alone still lets through a letter or a
    // day of 7 to 9, so the text has to be checked when it is read.
    week_Scan = input(this, "week_Scan", 2, 32);
    day_Scan = input(this, "day_Scan", 1, 24);
    week_Sample = input(this, "week_Sample", 2, 32);
    day_Sample = input(this, "day_Sample", 1, 24);
    // Four characters leave room for one decimal, as in 84.5.
    value_CRLRobinson = input(this, "value_CRLRobinson", 4, 48);
    value_BIPHadlock = input(this, "value_BIPHadlock", 4, 48);
    value_BIPOwn = input(this, "value_BIPOwn", 4, 48);
    value_CRLOwn = input(this, "value_CRLOwn", 4, 48);
    ed_WeekBPDScan = input(this, "ed_WeekBPDScan", 2, 32);
    spin_DayBPDScan = input(this, "spin_DayBPDScan", 1, 24);
    ed_WeekCRLScan = input(this, "ed_WeekCRLScan", 2, 32);
    spin_DayCRLScan = input(this, "spin_DayCRLScan", 1, 24);
    value_cylcus = named(new QSpinBox(this), "value_cylcus");
    // The range comes before the value because a spin box forces a new value into the range in
    // force; 28 lies within 15 to 45.
    value_cylcus->setRange(15, 45);
    value_cylcus->setSingleStep(1);
    value_cylcus->setValue(28);

    // The pickers must exist before the table below, which copies their pointers.
    date_Scan = named(new GADateEdit(this), "date_Scan");
    date_LMP = named(new GADateEdit(this), "date_LMP");
    Date_Sample = named(new GADateEdit(this), "Date_Sample");
    date_CRLRobinson = named(new GADateEdit(this), "date_CRLRobinson");
    date_BIP = named(new GADateEdit(this), "date_BIP");
    date_Conception = named(new GADateEdit(this), "date_Conception");
    date_Delivery = named(new GADateEdit(this), "date_Delivery");
    Date_BIPOwn = named(new GADateEdit(this), "Date_BIPOwn");
    date_CRLOwn = named(new GADateEdit(this), "date_CRLOwn");

    struct RowNames {
        qint32 method;
        const char* radio;
        // Null where the row has no calculator button, as for method 3, whose GA is typed in.
        const char* calc;
        const char* clear;
        GADateEdit* date;
    };
    // Ties each method number to its widgets. The number is the index into m_rows, while the
    // object names follow no such order: method 4 has RadioButton1. The tests keep the same
    // mapping in kRadio, including the odd capitals.
    const RowNames names[] = {
        {1, "Radiobutton7", "Rechner_Scan", "Clear_Scan", date_Scan},
        {2, "RadioButton6", "Rechner_LMP", "Clear_LMP", date_LMP},
        {3, "RadioButton_Sample", nullptr, "Clear_Sample", Date_Sample},
        {4, "RadioButton1", "Rechner_CRLRobinson", "Clear_CRLRobinson", date_CRLRobinson},
        {5, "RadioButton4", "Rechner_BIPHadlock", "Clear_BIPHadlock", date_BIP},
        {6, "RadioButton5", "Rechner_Conception", "Clear_Conception", date_Conception},
        {7, "RadioButton8", "Rechner_Delivery", "Clear_Delivery", date_Delivery},
        {8, "RadioButton10", "Rechner_BIPOwn", "Clear_BIPOwn", Date_BIPOwn},
        {9, "RadioButton9", "Rechner_CRLOwn", "Clear_CRLOwn", date_CRLOwn},
    };
    for (const RowNames& n : names) {
        MethodRow& row = m_rows[n.method];
        // Qt refuses to uncheck the checked button of an automatically exclusive set, so with that
        // behaviour on, the dialog could not return to a state with no method selected.
        row.radio = named(new QRadioButton(this), n.radio);
        // Methods are selected by the dialog's own handlers, one at a time.
        row.radio->setAutoExclusive(false);
        // The dialog sees the button's events before the button does and can act on a press or
        // swallow it.
        row.radio->installEventFilter(this);
        if (n.calc) {
            row.calc = named(new QPushButton(QStringLiteral("="), this), n.calc);
            // Push buttons in a dialog are auto-default; one with the focus would take the Enter
            // key away from OK.
            row.calc->setAutoDefault(false);
            // Lets a changed palette show behind the button. The tests expect the calculator of a
            // pending row to have a green button colour.
            row.calc->setAutoFillBackground(true);
        }
        row.clear = named(new QPushButton(QStringLiteral("C"), this), n.clear);
        row.clear->setAutoDefault(false);
        // The row shares the picker with the dialog's own member. Its title is still unset here;
        // buildLayout() fills it in.
        row.date = n.date;
    }

    // Appends a pair of weeks and days displays together with the dataset and the fields they
    // show. The order of the calls below is the index that buildLayout() passes, so a new pair
    // belongs at the end. The dataset is kept by address and has to outlive the dialog.
    auto addDisplay = [this](const char* weeksName, const char* daysName, platform::db::Dataset& row,
                             const char* weeksField, const char* daysField) {
        m_displays.push_back({display(this, weeksName), display(this, daysName), &row, weeksField, daysField});
    };
    addDisplay("dbWeekCRLScan", "DBDayCRLScan", m_scan, "_GAWCRLScan", "_GADIWCRLScan");
    addDisplay("dbWeekCRLSample", "dbDayCRLSample", m_scan, "_GAWCRLSample", "_GADIWCRLSample");
    addDisplay("DBEdit1", "DBEdit2", m_scan, "GAWCRLOwnSample", "GADIWCRLOwnSample");
    addDisplay("DBWeekBIPScan", "DBDAYBIPSCAN", m_scan, "_GAWBPDScan", "_GADIWBPDScan");
    addDisplay("DBWeekBPDOwnSample", "dbDayBPDOwnSample", m_scan, "_GAWBPDSample", "_GADIWBPDSample");
    addDisplay("DBEdit4", "DBEdit5", m_scan, "GAWBPDOwnSample", "GADIWBPDOwnSample");
    addDisplay("DBWeekScan", "DBDayScan", m_scan, "_GAWSample", "_GADIWSample");
    // From here on, indexes 7 to 9, the values come from m_preg; these are the rows of the date
    // group.
    addDisplay("DBWeekDeliverySample", "DBDayDeliverySample", m_preg, "_GAWEDDSample", "_GADIWEDDSAmple");
    addDisplay("DBWeekConceptionSample", "DBDayConceptionSample", m_preg, "_GAWConceptionSample",
               "_GADIWConceptionSample");
    addDisplay("DBWeekLMPSample", "DBDayLMPSample", m_preg, "_GAWLMPSample", "_GADIWLMPSample");

    BitBtn1 = named(new QPushButton(QStringLiteral("OK"), this), "BitBtn1");
    platform::ui::setTag(BitBtn1, 41500);
    // Enter presses OK unless an auto-default button has the focus.
    BitBtn1->setDefault(true);
    BitBtn2 = named(new QPushButton(QStringLiteral("Cancel"), this), "BitBtn2");
    platform::ui::setTag(BitBtn2, 41501);
    BitBtn2->setAutoDefault(false);
    BitBtn3 = named(new QPushButton(QStringLiteral("&Hilfe"), this), "BitBtn3");
    platform::ui::setTag(BitBtn3, 4138);
    BitBtn3->setAutoDefault(false);
}

// Places the widgets of buildControls(), creates the fixed captions and sets the tab order. The
// main grid is filled from top to bottom with one running row number, so moving a block also moves
// its place in the tab chain.
void Tf_Gesalter41::buildLayout() {
    // Columns: caption, measurement, date, typed weeks and days, calculator,
    // clear, GA at the scan date, GA at sampling, selection.
    enum { Caption, Measure, Date, Calc = 4, Clear, ScanW, ScanD, SampleW, SampleD, Select };
    auto* grid = new QGridLayout;
    auto* header = new QHBoxLayout;
    header->addWidget(caption(this, "lbPatientName", 400524, QStringLiteral("Patient name")));
    header->addWidget(lb_PatName);
    header->addSpacing(16);
    header->addWidget(caption(this, "lbPatientNumber", 5007, QStringLiteral("Patient number")));
    header->addWidget(lb_PatCode);
    header->addStretch();

    grid->addWidget(caption(this, "lbMethod", 340041, QStringLiteral("Method")), 0, Caption);
    // Spans columns 1 to 4, up to the calculator buttons. Calc is set to 4, so column 3 holds no
    // widget of its own.
    grid->addWidget(caption(this, "lbUltrasound", 400279, QStringLiteral("Ultrasound data")), 0, Measure, 1, 4);
    // Spans columns 6 to 9: weeks and days at the scan, then weeks and days at sampling.
    grid->addWidget(caption(this, "lbCalculated", 400351, QStringLiteral("Calculated")), 0, ScanW, 1, 4);
    grid->addWidget(caption(this, "lbSelect", 5201, QStringLiteral("Select")), 0, Select);
    grid->addWidget(caption(this, "lbScanDateColumn", 400307, QStringLiteral("Scan date")), 1, ScanW, 1, 2);
    grid->addWidget(lb_Sampledate, 1, SampleW, 1, 2);
    grid->addWidget(caption(this, "lbScanWeekDays", 5037, QStringLiteral("week + days")), 2, ScanW, 1, 2);
    grid->addWidget(caption(this, "lbSampleWeekDays", 5037, QStringLiteral("week + days")), 2, SampleW, 1, 2);

    // Rows 0 to 2 hold the headings.
    int r = 3;
    // Puts the parts common to a method into the current row. It does not advance r, so the caller
    // can add the measurement and the displays to the same row before its own ++r.
    auto placeRow = [&](qint32 method, QLabel* title) {
        m_rows[method].title = title;
        grid->addWidget(title, r, Caption);
        grid->addWidget(m_rows[method].date, r, Date);
        // Method 3 has a null calculator, and its cell stays empty.
        if (m_rows[method].calc)
            grid->addWidget(m_rows[method].calc, r, Calc);
        grid->addWidget(m_rows[method].clear, r, Clear);
        grid->addWidget(m_rows[method].radio, r, Select);
    };
    // The index counts the addDisplay() calls from 0. Days go one column to the right, which fits
    // because ScanD follows ScanW and SampleD follows SampleW.
    auto placeDisplay = [&](std::size_t index, int column) {
        grid->addWidget(m_displays[index].weeks, r, column);
        grid->addWidget(m_displays[index].days, r, column + 1);
    };
    const QString crlNote = QStringLiteral("For nuchal translucency screening: Enter CRL measurement");
    // Select + 1 is 11, the number of columns, so the note runs across the whole grid.
    grid->addWidget(caption(this, "lbCRLNote1", 400586, crlNote), r++, Caption, 1, Select + 1);
    grid->addWidget(Label35, r++, Date);
    placeRow(4, Label23);
    grid->addWidget(value_CRLRobinson, r, Measure);
    placeDisplay(0, ScanW);
    placeDisplay(1, SampleW);
    ++r;
    grid->addWidget(caption(this, "lbCRLNote2", 400586, crlNote), r++, Caption, 1, Select + 1);
    grid->addWidget(caption(this, "lbCRLDateOwn", 350051, QStringLiteral("CRL date")), r++, Date);
    placeRow(9, Label39);
    grid->addWidget(value_CRLOwn, r, Measure);
    // In the two own rows the GA at the scan is typed, so edits stand where the Robinson and
    // Hadlock rows have displays; only the GA at sampling is a display.
    grid->addWidget(ed_WeekCRLScan, r, ScanW);
    grid->addWidget(spin_DayCRLScan, r, ScanD);
    placeDisplay(2, SampleW);
    ++r;
    grid->addWidget(Label20, r++, Date);
    placeRow(5, Label4);
    grid->addWidget(value_BIPHadlock, r, Measure);
    placeDisplay(3, ScanW);
    placeDisplay(4, SampleW);
    ++r;
    grid->addWidget(caption(this, "lbBIPDateOwn", 400309, QStringLiteral("BIP date")), r++, Date);
    placeRow(8, Label28);
    grid->addWidget(value_BIPOwn, r, Measure);
    grid->addWidget(ed_WeekBPDScan, r, ScanW);
    grid->addWidget(spin_DayBPDScan, r, ScanD);
    placeDisplay(5, SampleW);
    ++r;
    grid->addWidget(Edit1, r++, Caption, 1, Select + 1);
    placeRow(1, caption(this, "lbUltrasoundDate", 400588, QStringLiteral("Ultrasound date")));
    grid->addWidget(week_Scan, r, ScanW);
    grid->addWidget(day_Scan, r, ScanD);
    placeDisplay(6, SampleW);
    ++r;
    placeRow(3, caption(this, "lbSampleRow", 400130, QStringLiteral("Sample date")));
    // Method 3 is the GA on the sampling day itself, so its edits stand in the sampling columns
    // and the scan columns stay empty.
    grid->addWidget(week_Sample, r, SampleW);
    grid->addWidget(day_Sample, r, SampleD);
    ++r;

    auto* bottom = new QGroupBox(this);
    bottom->setObjectName(QStringLiteral("GroupDates"));
    // A separate grid with the same column numbers; its widths are independent of the outer grid.
    // Adding widgets to it makes the group their parent, and the dialog still finds them because
    // findChild searches recursively.
    auto* dates = new QGridLayout(bottom);
    int b = 0;
    // Unlike placeRow(), this advances its row number itself and places the calculator without a
    // null test. It therefore fits methods 7, 6 and 2, which all have one.
    auto placeDateRow = [&](qint32 method, QLabel* title, std::size_t displayIndex) {
        m_rows[method].title = title;
        dates->addWidget(title, b, Caption);
        dates->addWidget(m_rows[method].date, b, Date);
        dates->addWidget(m_rows[method].calc, b, Calc);
        dates->addWidget(m_rows[method].clear, b, Clear);
        dates->addWidget(m_displays[displayIndex].weeks, b, SampleW);
        dates->addWidget(m_displays[displayIndex].days, b, SampleD);
        dates->addWidget(m_rows[method].radio, b, Select);
        ++b;
    };
    placeDateRow(7, caption(this, "lbDelivery", 400073, QStringLiteral("Delivery Date")), 7);
    placeDateRow(6, caption(this, "lbConception", 400353, QStringLiteral("Conception date")), 8);
    placeDateRow(2, caption(this, "lbLMP", 5052, QStringLiteral("Last menstrual period")), 9);
    dates->addWidget(caption(this, "lbCycle", 5053, QStringLiteral("Cycle")), b, Caption);
    dates->addWidget(value_cylcus, b, Date);
    grid->addWidget(bottom, r, Caption, 1, Select + 1);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn3);
    buttons->addStretch();
    auto* body = new QHBoxLayout;
    body->addLayout(grid);
    body->addLayout(buttons);
    // Installs the outer layout on the dialog; the nested layouts pass into its ownership.
    auto* all = new QVBoxLayout(this);
    all->addLayout(header);
    all->addLayout(body);

    // Tab goes in reading order: row by row, left to right, then the buttons;
    // the calculated displays take no focus.
    QList<QWidget*> order;
    // Runs once the group is in the grid, since otherwise its widgets would be left out of the
    // chain. The three buttons lie outside the grid and are appended by hand.
    readingOrder(grid, order);
    order << BitBtn1 << BitBtn2 << BitBtn3;
    // Each call links one neighbouring pair, so the pairs must be set from front to back to form a
    // single chain.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

} // namespace ossira5
