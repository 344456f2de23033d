// The tools of the list tab: sort and find from the toolbar, the report
// history of a row, and the row colours by the number of printed reports
// with their legend.
#include "mainform.h"
#include "toolbar.h"
#include "mainform_listtools.h"

#include "core/dm.h"
#include "core/windows/histreports.h"
#include "core/settings.h"
#include "core/translation.h"

#include "db/query.h"
#include "ui/align.h"
#include "ui/dbgrid.h"
#include "ui/dialogs.h"
#include "ui/tag.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>

namespace ossira5 {

using namespace platform::ui;

namespace {

constexpr int kListTab = 0;
constexpr TColor kDefaultColor1 = 0x00AEFFFF;
constexpr TColor kDefaultColor2 = 0x0000FBFB;


// A toolbar button placed right after `after`.
QPushButton* toolButtonAfter(QWidget* toolbar, QWidget* after, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, toolbar);
    b->setObjectName(QLatin1String(name));
    auto* row = static_cast<QBoxLayout*>(toolbar->layout());
    row->insertWidget(row->indexOf(after) + 1, b);
    return b;
}

QLabel* legendLabel(QWidget* parent, const char* name, int textId, const char* text, int left) {
    auto* l = new QLabel(GetText(textId, QLatin1String(text)), parent);
    l->setObjectName(QLatin1String(name));
    setTag(l, textId);
    l->setGeometry(left, 4, 200, 18);
    return l;
}

// The list tab becomes current as the toolbar's Sort and Find leave it:
// Batch enabled, Report disabled, then the tab change of the window. False
// when the record's changes could not be saved (the failure was shown).
bool showListTab(TMainForm& form) {
    {
        const QSignalBlocker quiet(form.PageControl1);
        form.PageControl1->setCurrentIndex(kListTab);
        form.CurrentTabIndex = kListTab;
    }
    form.BitBtn9->setEnabled(true);
    form.BitBtn7->setEnabled(false);
    return form.PageControl1Change();
}

} // namespace

TColor PrintoutColor(const QString& Text, TColor Fallback) {
    TColor color = Fallback;
    if (!colorFromText(Text.trimmed(), color))
        return Fallback;
    return color;
}

TColor Color1Printout() { return PrintoutColor(Settings.FontsAndColors.Color1printout, kDefaultColor1); }
TColor Color2Printout() { return PrintoutColor(Settings.FontsAndColors.Color2printout, kDefaultColor2); }

TListRowColors ListRowColors(int ReportCount, bool RowSelected, bool CellSelected, TColor Color1, TColor Color2) {
    if (RowSelected)
        return {clNavy, clWhite};
    const TColor text = CellSelected ? clBlue : clBlack;
    if (ReportCount == 1)
        return {Color1, text};
    if (ReportCount > 1)
        return {Color2, text};
    return {clWhite, clBlack};
}

void TMainForm::BuildListTools() {
    BitBtn4 = toolButtonAfter(PnToolbar, BitBtn9, "BitBtn4", QStringLiteral("Sort"));
    BitBtn5 = toolButtonAfter(PnToolbar, BitBtn4, "BitBtn5", QStringLiteral("Find"));
    // The toolbar does not widen the window: in a narrow window its last
    // buttons are cut off, as with buttons placed by coordinates.
    PnToolbar->layout()->setSizeConstraint(QLayout::SetNoConstraint);
    PnToolbar->setSizePolicy(QSizePolicy::Ignored, PnToolbar->sizePolicy().verticalPolicy());

    QWidget* strip = ComboBox1->parentWidget();
    Button3 = new QPushButton(GetText(400559, QStringLiteral("Historical Reports")), strip);
    Button3->setObjectName(QStringLiteral("Button3"));
    setTag(Button3, 400559);
    Button3->setGeometry(strip->width() + 4, 4, 130, 24);
    strip->resize(Button3->geometry().right() + 6, strip->height());

    auto* legend = new QWidget(TabSheet1);
    legend->setObjectName(QStringLiteral("PnLegend"));
    legend->setGeometry(0, 0, 640, 26);
    Label3 = legendLabel(legend, "Label3", 400240, "No report printed", 8);
    Label4 = legendLabel(legend, "Label4", 400241, "One report printed", 216);
    Label5 = legendLabel(legend, "Label5", 400242, "More than one report printed", 424);
    setControlColor(Label3, clWhite);
    setAlign(legend, Align::Bottom);
    ApplyLegendColors();

    connect(BitBtn4, &QPushButton::clicked, this, guarded([this] { BitBtn4Click(); }));
    connect(BitBtn5, &QPushButton::clicked, this, guarded([this] { BitBtn5Click(); }));
    connect(Button3, &QPushButton::clicked, this, guarded([this] { Button3Click(); }));
    connect(BitBtn7, &QPushButton::clicked, this, guarded([this] { BitBtn7Click(); }));
    connect(BitBtn9, &QPushButton::clicked, this, guarded([this] { BitBtn9Click(); }));
    DBGrid1->onDrawColumnCell = [this](int row, int column, bool selected, QColor& background, QColor& text) {
        DBGrid1DrawColumnCell(row, column, selected, background, text);
    };
}

void TMainForm::ApplyLegendColors() {
    setControlColor(Label4, Color1Printout());
    setControlColor(Label5, Color2Printout());
}

void TMainForm::DBGrid1DrawColumnCell(int Row, int Column, bool Selected, QColor& Background, QColor& Text) {
    const QVariant count = DBGrid1->datasetModel().fieldValueAt(Row, QStringLiteral("ReportCount"));
    const QModelIndex current = DBGrid1->currentIndex();
    const bool currentCell = current.isValid() && current.row() == Row && current.column() == Column;
    const TListRowColors colors =
        ListRowColors(count.toInt(), Selected, currentCell, Color1Printout(), Color2Printout());
    Background = toQColor(colors.Background);
    Text = toQColor(colors.Text);
}

void TMainForm::BitBtn4Click() {
    if (showListTab(*this))
        DBGrid1TitleClick(0);
}

void TMainForm::BitBtn5Click() {
    if (showListTab(*this))
        Edit1->setFocus(Qt::OtherFocusReason);
}

void TMainForm::Button3Click() {
    const std::vector<platform::db::Bookmark> chosen = DBGrid1->selectedBookmarks();
    if (chosen.empty()) {
        Dialogs::message(GetText(197, QStringLiteral("Please chose data from the list bos")));
        return;
    }
    // The history is of the list row: a chosen one, the current row when it is chosen.
    const int line = DBGrid1->datasetModel().currentRow();
    if (line < 0 || !DBGrid1->selectionModel()->isRowSelected(line, QModelIndex()))
        DM->QryPatList.gotoBookmark(chosen.front());
    Tf_HistReports window(*DM, this);
    window.exec();
}

} // namespace ossira5
