// The main window's panels, list columns, search column choice, menus, tab
// sheets and the re-parenting pass.
#include "mainform.h"

#include "core/dm.h"
#include "core/listsearchdate.h"
#include "core/settings.h"
#include "core/tablepasswords.h"
#include "core/windows/translateform.h"
#include "core/translation.h"

#include "db/dberror.h"
#include "ui/align.h"
#include "ui/dbgrid.h"
#include "ui/dialogs.h"
#include "ui/tag.h"
#include "ui/guard.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <map>

namespace ossira5 {

using platform::ui::guarded;

using namespace platform::db;
using platform::ui::Align;

namespace {

// The resolver is created on first use, so it can be set at any point of the start-up. It is
// returned by reference because SetMenuFunctionResolver replaces it in place.
TMenuFunctionResolver& menuResolver() {
    static TMenuFunctionResolver resolver;
    return resolver;
}

Align alignFromCode(int code) {
    switch (code) {
    case 0: return Align::Bottom;
    case 1: return Align::Client;
    case 2: return Align::Left;
    case 4: return Align::Right;
    case 5: return Align::Top;
    default: return Align::None; // 3 and unknown codes
    }
}

} // namespace

// Has to run before BuildServiceMenus, which asks the resolver while it creates the entries;
// entries that already exist are not connected afterwards.
void SetMenuFunctionResolver(TMenuFunctionResolver resolver) { menuResolver() = std::move(resolver); }

QString DesignCaption(const TDesignRow& Row) {
    return Row.DontTranslate ? Row.Description : GetText(Row.Description_ID, Row.Description);
}

// Reduces a caption to the bare name of the field. The order of the steps matters: " &Name : " is
// trimmed to "&Name :", loses the ampersand, then the colon, and the last trim removes the blank
// that stood before the colon, leaving "Name". Only one colon is taken off.
QString DesignFieldName(const TDesignRow& Row) {
    QString caption = DesignCaption(Row).trimmed();
    caption.remove(QLatin1Char('&'));
    if (caption.endsWith(QLatin1Char(':')))
        caption.chop(1);
    return caption.trimmed();
}

void TMainForm::BuildSearchColumnCombo() {
    ComboBox1->setEditText(Settings.StartPage.SearchCaption);
    ComboBox1->clear();
    Table& list = DM->TblPatList;
    // Edit1Change turns the position of an entry in this combo into a column through
    // SearchColumnExpression, so the visible rows have to come in the order of the columns listed
    // there.
    for (list.first(); !list.eof(); list.next())
        if (list[QStringLiteral("Visible")].asBoolean())
            ComboBox1->addItem(
                GetText(list[QStringLiteral("Description_ID")].asInteger(), list[QStringLiteral("Description")].asString()));
    // ZPatList of the row marked as search field is used directly as the zero-based index of the
    // entry; the caption is not looked up.
    if (list.locate(QStringLiteral("SearchField"), true))
        ComboBox1->setCurrentIndex(list[QStringLiteral("ZPatList")].asInteger());
}

// Besides answering, this moves the table to the row found; BuildPanels reads the panel's settings
// from that current row.
bool TMainForm::locatePanelRow(Table& panels, const QString& name) const {
    LocateOptions o;
    o.caseInsensitive = true;
    return panels.locate(QStringLiteral("DelphiPanelName"), name, o);
}

// Creates one frame for each row the protocol filter leaves and names them by counting. Three rows
// give Panel1, Panel2 and Panel3, whatever names the rows carry, so the names of a protocol have
// to run from 1 without gaps for each row to find its frame.
void TMainForm::BuildPanels() {
    setAlign(panel_PatName, Align::Top);
    Table& panels = DM->TblPanels;
    if (!panels.active())
        panels.open();
    // The filter has to be in place before the rows are counted, as the count decides how many
    // frames are made. It stays on after the method returns.
    panels.setFilter(QStringLiteral("ZProtocol=") + QString::number(Settings.Protocol));
    panels.setFiltered(true);
    const int count = panels.recordCount();
    for (int n = 1; n <= count; ++n) {
        auto* panel = new QFrame(m_unplaced);
        const QString name = QStringLiteral("Panel") + QString::number(n);
        panel->setObjectName(name);
        panel->setFrameShape(QFrame::StyledPanel);
        if (!locatePanelRow(panels, name))
            continue; // stays without parent: not shown
        if (panels[QStringLiteral("Visible")].asBoolean()) {
            const int sheet = panels[QStringLiteral("Tabsheet")].asInteger();
            // With a sheet number other than 2 or 3 the panel stays a child of m_unplaced, though
            // its geometry and alignment are still set.
            QWidget* parent = sheet == 2 ? TabSheet2 : sheet == 3 ? TabSheet3 : nullptr;
            if (parent)
                panel->setParent(parent);
            panel->setLayoutDirection(layoutDirection());
            panel->setGeometry(panels[QStringLiteral("Left")].asInteger(), panels[QStringLiteral("Top")].asInteger(),
                               panels[QStringLiteral("Width")].asInteger(),
                               panels[QStringLiteral("Height")].asInteger());
            // Qt hides a widget when its parent changes, so the panel has to be shown again after
            // the move.
            panel->show();
            setAlign(panel, alignFromCode(panels[QStringLiteral("Align")].asInteger()));
        }
        if (panels[QStringLiteral("MoreButton")].asBoolean()) {
            auto* more = new QPushButton(QStringLiteral("..."), panel);
            more->setObjectName(name + QStringLiteral("Btn"));
            more->setLayoutDirection(layoutDirection());
            platform::ui::setTag(more, n);
            KeepCaption(more); // "..." in every language
            // An 18 pixel square, one pixel off the right and bottom edges: in a panel 200 wide it
            // covers the columns 181 to 198. It is placed by the size the panel has now, hence
            // after the panel's geometry is set.
            more->setGeometry(panel->width() - 19, panel->height() - 19, 18, 18);
            more->setFocusPolicy(Qt::NoFocus);
            connect(more, &QPushButton::clicked, this, guarded([this, more] { MoreButtonClick(more); }));
            more->setEnabled(true);
            more->show();
        }
    }
}

void TMainForm::BuildListColumns() {
    Table& list = DM->TblPatList;
    QFont titleFont = DBGrid1->horizontalHeader()->font();
    titleFont.setBold(true); // the style may draw titles bold
    const QFontMetrics titleFits(titleFont);
    for (list.first(); !list.eof(); list.next()) {
        if (!list[QStringLiteral("Visible")].asBoolean())
            continue;
        const int id = list[QStringLiteral("Description_ID")].asInteger();
        const QString description = list[QStringLiteral("Description")].asString();
        // Id 0 marks a description without a translation; it is shown as it stands.
        const QString title = id != 0 ? GetText(id, description) : description;
        // At least as wide as its title, whatever the language: a title is never clipped.
        DBGrid1->addColumn(list[QStringLiteral("FieldName")].asString(), title,
                           std::max(list[QStringLiteral("Width")].asInteger(), titleFits.horizontalAdvance(title) + 20));
    }
}

void TMainForm::CreatePregQueryFields() {
    // The fields of the pregnancy query are those of its columns once it
    // opens; the window does not open it. It gets its statement passwords.
    SetStatementPasswords(DM->qryPatPreg);
}

void TMainForm::BuildServiceMenus() {
    Table& items = DM->TblMenuItems;
    const auto fill = [&](QMenu* menu, bool translate) {
        bool any = false;
        for (items.first(); !items.eof(); items.next()) {
            any = true;
            const QString caption = items[QStringLiteral("Caption")].asString();
            // The menu does not own actions inserted into it, so the main menu is made their
            // parent and deletes them.
            auto* action = new QAction(
                translate ? GetText(items[QStringLiteral("Caption_ID")].asInteger(), caption) : caption, MainMenu1);
            // Without a resolver, or when it returns no function for the row, the entry still
            // appears in the menu but does nothing when chosen.
            if (menuResolver())
                if (TMenuFunction f = menuResolver()(items[QStringLiteral("CallFunction")].asString(),
                                                     items[QStringLiteral("CallIndex")].asInteger()))
                    connect(action, &QAction::triggered, action, guarded([f] { f(); }));
            // Each entry goes in front of the current first one, so the rows end up reversed: A,
            // B, C in a menu that holds X become C, B, A, X. In an empty menu the null position
            // appends.
            const auto existing = menu->actions();
            menu->insertAction(existing.isEmpty() ? nullptr : existing.front(), action);
        }
        if (any)
            menu->menuAction()->setVisible(true);
    };
    // One try block covers both menus: if the second pass fails, the entries already put into
    // Service1 remain. Rows without a SpecialID go there translated, the others go into Special1
    // with their caption as stored.
    try {
        items.open();
        items.setFilter(QStringLiteral("SpecialID=NULL"));
        items.setFiltered(true);
        fill(Service1, true);
        items.setFiltered(false);
        items.setFilter(QStringLiteral("SpecialID<>NULL"));
        items.setFiltered(true);
        fill(Special1, false);
    } catch (const DbError&) {
        platform::ui::Dialogs::message(GetText(400010, QStringLiteral("Error opening special menues")), this);
    }
    // Placed after the catch so that the filter is dropped and the table closed on a database
    // error too.
    items.setFiltered(false);
    items.close();
}

void TMainForm::CreateTabSheet(const TDesignRow& Row) {
    auto* sheet = new QWidget(PageControl1);
    // The name is given to the inner sheet, not to the scrolling page that becomes the tab.
    sheet->setObjectName(Row.ControlName);
    PageControl1->addTab(ScrollingPage(sheet), Row.Description);
}

void TMainForm::ReparentControl(QWidget* Control, const QString& ParentName, int ParentType) {
    // Any other parent type, such as 5 or 6, leaves the control under its present parent.
    static const int allowed[] = {1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13};
    if (std::find(std::begin(allowed), std::end(allowed), ParentType) == std::end(allowed))
        return;
    auto* parent = qobject_cast<QWidget*>(FindComponent(ParentName));
    if (!parent)
        return; // a parent that does not exist leaves the control where it is
    // Changing the parent hides the widget and moves it to the corner of the new parent, so both
    // states are saved first. isHidden tells the control's own setting; isVisible would also be
    // false merely because the window is not shown yet.
    const bool hidden = Control->isHidden();
    const QRect geometry = Control->geometry();
    Control->setParent(parent);
    Control->setGeometry(geometry);
    Control->setVisible(!hidden);
}

void TMainForm::ReparentControlAndLabel(const TDesignRow& Row) {
    auto* control = qobject_cast<QWidget*>(FindComponent(Row.ControlName));
    if (!control)
        return;
    ReparentControl(control, Row.Parentname, Row.ParentType);
    // The label follows its control to the same parent and is found by name: the label of a
    // control "Edit7" is "lbl_Edit7". A row with DescriptionTop of 0 or less leaves any label
    // where it is.
    if (Row.DescriptionTop > 0)
        if (auto* label = qobject_cast<QWidget*>(FindComponent(QStringLiteral("lbl_") + Row.ControlName)))
            ReparentControl(label, Row.Parentname, Row.ParentType);
}

bool TMainForm::IsDateText(const QString& Text) {
    return ListSearchDate(Text).isValid();
}

// Links the controls of each parent in the order of their TabOrder property: the orders 3, 1, 2
// become the chain 1, 2, 3. The grouping uses the parents as they are now, so controls have to be
// re-parented before this runs.
void TMainForm::applyTabOrders() {
    std::map<QWidget*, std::vector<std::pair<int, QWidget*>>> byParent;
    for (QWidget* w : findChildren<QWidget*>()) {
        bool ok = false;
        // A widget without the property, or with one that is no number, gives ok false and keeps
        // its place in Qt's own order.
        const int order = w->property("TabOrder").toInt(&ok);
        if (ok && w->parentWidget())
            byParent[w->parentWidget()].emplace_back(order, w);
    }
    for (auto& [parent, controls] : byParent) {
        // A stable sort keeps controls with equal TabOrder in the order findChildren returned
        // them.
        std::stable_sort(controls.begin(), controls.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 1; i < controls.size(); ++i)
            QWidget::setTabOrder(controls[i - 1].second, controls[i].second);
    }
}

} // namespace ossira5
