/*
 * Shows the login level and lets a superuser change the own account and the list of users with
 * level 2. Showing the window clears it and, for a superuser, opens the user table exclusively and
 * fills the grid; the table stays open until done closes it. OK first checks and stores the own
 * account, then checks every grid row, then writes the whole list in one transaction.
 * UserGridChanged tells whether the list has to be written, and m_loading keeps the program's own
 * filling of the grid from counting as a change.
 */
#include "pwchange.h"
#include "core/serverconfig.h"
#include "core/globals.h"
#include "helpviewer.h"
#include "righttoleft.h"
#include "core/tablepasswordconfig.h"
#include "core/tablepasswords.h"
#include "translateform.h"
#include "core/translation.h"
#include "core/userpasswords.h"
#include "core/utils.h"

#include "db/table.h"
#include "ui/dialogs.h"
#include "ui/helprequest.h"
#include "ui/tag.h"
#include "ui/guard.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTableWidget>

namespace ossira5 {

using platform::ui::guarded;
using platform::ui::showErrorsOf;

using platform::ui::Dialogs;
using platform::ui::setTag;

namespace {

constexpr int kMaxGridPassword = 20;
// The password cell of a listed user keeps the row's stored forms (hash and
// older form) here; its text is only what was typed anew.
constexpr int kStoredRole = Qt::UserRole + 1;
constexpr int kStoredMask = 8;

// Shows a password cell as one "*" a character and edits it masked.
class PasswordDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // A stored password is never shown, not even its length.
        const int typed = static_cast<int>(index.data(Qt::EditRole).toString().size());
        const bool stored = !index.data(kStoredRole).toStringList().isEmpty();
        // A cell with a stored password and nothing typed shows 8 stars, one with 5 characters
        // typed shows 5, and a new row's empty cell shows none.
        option->text = QString(typed > 0 || !stored ? typed : kStoredMask, QLatin1Char('*'));
    }
    // The editor starts from the cell's edit text, which is empty for a stored password: opening
    // the cell reveals nothing, and leaving it empty keeps the stored forms.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* e = new QLineEdit(parent);
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(kMaxGridPassword);
        return e;
    }
};

// These words are more than display: ValidateOwnAccount searches the Name column for the text of
// Label2, which is set from here. A changed or translated word would no longer find its row.
QString levelText(int level) {
    switch (level) {
    case 1: return QStringLiteral("superuser");
    case 2: return QStringLiteral("user");
    default: return QStringLiteral("no rights");
    }
}

} // namespace

// Lays out the window and prepares the table without opening it; exclusive mode and the afterOpen
// handler have to be in place before loadOnShow calls open().
Tf_pwChange::Tf_pwChange(platform::db::Connection& connection, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), lb_name(new QLabel(this)), Label2(new QLabel(this)),
      Edit3(new QLineEdit(this)), Edit4(new QLineEdit(this)), Edit2(new QLineEdit(this)),
      StringGrid1(new QTableWidget(0, 2, this)), Button1(new QPushButton(this)), Button2(new QPushButton(this)),
      BitBtn1(new QPushButton(QStringLiteral("OK"), this)), BitBtn2(new QPushButton(QStringLiteral("Cancel"), this)),
      BitBtn3(new QPushButton(QStringLiteral("Help"), this)),
      TblUsers(&connection, "TblUsers", "Users41.adt") {
    setObjectName(QStringLiteral("f_pwChange"));
    setTag(this, 8003);
    setWindowTitle(QStringLiteral("Password"));
    setFixedSize(420, 470);

    lb_name->setGeometry(12, 12, 200, 22);
    lb_name->setText(QStringLiteral("Your login-level is:"));
    setTag(lb_name, 400359);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(215, 12, 190, 22);

    auto* own = new QGroupBox(QStringLiteral("Change Username / Password"), this);
    own->setGeometry(8, 40, 404, 130);
    setTag(own, 400361);
    const struct {
        QLineEdit* edit;
        const char* name;
        const char* label;
        int tag;
        int maxLength;
        bool masked;
    } edits[] = {{Edit3, "Edit3", "New Username", 400362, 20, false},
                 {Edit4, "Edit4", "New Password", 5134, 20, true},
                 {Edit2, "Edit2", "Confirm password", 400364, 10, true}};
    int y = 24;
    for (const auto& e : edits) {
        auto* l = new QLabel(QString::fromLatin1(e.label), own);
        l->setGeometry(10, y, 150, 22);
        setTag(l, e.tag);
        // The edits were created as children of the dialog. Moving them into the group box first
        // makes the geometry below relative to the box.
        e.edit->setParent(own);
        e.edit->setObjectName(QString::fromLatin1(e.name));
        e.edit->setGeometry(165, y, 225, 24);
        e.edit->setMaxLength(e.maxLength);
        if (e.masked)
            e.edit->setEchoMode(QLineEdit::Password);
        y += 32;
    }

    auto* list = new QGroupBox(QStringLiteral("List of users with limited rights"), this);
    list->setGeometry(8, 178, 404, 230);
    setTag(list, 400576);
    StringGrid1->setParent(list);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setGeometry(10, 22, 270, 198);
    StringGrid1->setColumnWidth(0, 120);
    StringGrid1->setColumnWidth(1, 116);
    StringGrid1->verticalHeader()->setVisible(false);
    StringGrid1->setItemDelegateForColumn(1, new PasswordDelegate(StringGrid1));
    // These triggers include a change of the current cell, so when eventFilter moves on after
    // Enter the next cell is open for typing at once.
    StringGrid1->setEditTriggers(QAbstractItemView::AllEditTriggers);
    Button1->setParent(list);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(290, 22, 104, 28);
    Button1->setText(QStringLiteral("Add user"));
    setTag(Button1, 400577);
    Button2->setParent(list);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(290, 58, 104, 28);
    Button2->setText(QStringLiteral("Delete user"));
    setTag(Button2, 400578);

    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(120, 425, 90, 30);
    setTag(BitBtn1, 5188);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(218, 425, 90, 30);
    setTag(BitBtn2, 41501);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setGeometry(316, 425, 90, 30);
    setTag(BitBtn3, 4138);

    // Enter is OK (the default button), not one of the grid's buttons; in the
    // grid it ends the cell's entry and goes on to the next cell.
    for (QPushButton* b : {Button1, Button2, BitBtn2, BitBtn3})
        b->setAutoDefault(false);
    BitBtn1->setAutoDefault(false);
    BitBtn1->setDefault(true);
    StringGrid1->installEventFilter(this);

    connect(BitBtn1, &QPushButton::clicked, this, guarded([this] { BitBtn1Click(); }));
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn3, &QPushButton::clicked, this, guarded([this] { BitBtn3Click(); }));
    platform::ui::onHelpRequest(this, [this] { BitBtn3Click(); });
    connect(Button1, &QPushButton::clicked, this, guarded([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, guarded([this] { Button2Click(); }));
    // The signal also comes when the program itself sets items, so only changes made outside
    // loading are counted.
    connect(StringGrid1, &QTableWidget::itemChanged, this, guarded([this] {
        if (!m_loading)
            UserGridChanged = true;
    }));

    TblUsers.setExclusive(true);
    // The user table takes the second password as it opens.
    TblUsers.afterOpen = SecondPasswordAfterOpen;
    if (IsMiddleEastLocale())
        SetRightToLeftWindowStyle(this);
    TranslateForm(this);
}

Tf_pwChange* f_pwChange = nullptr;

// Clears the shared pointer only when it means this window; another instance's pointer stays as it
// is.
Tf_pwChange::~Tf_pwChange() {
    if (f_pwChange == this)
        f_pwChange = nullptr;
}

// A row added with Button1 has no items until something is entered in it, so a missing item reads
// as an empty name.
QString Tf_pwChange::gridUserName(int row) const {
    const auto* it = StringGrid1->item(row, 0);
    return it ? it->text() : QString();
}

// Returns only what was typed since loading. Empty does not mean that the user has no password;
// gridStoredPassword tells that.
QString Tf_pwChange::gridPassword(int row) const {
    const auto* it = StringGrid1->item(row, 1);
    return it ? it->data(Qt::EditRole).toString() : QString();
}

QStringList Tf_pwChange::gridStoredPassword(int row) const {
    const auto* it = StringGrid1->item(row, 1);
    return it ? it->data(kStoredRole).toStringList() : QStringList();
}

// The grid owns the new items and deletes those they replace, along with any stored forms kept in
// them.
void Tf_pwChange::setGridRow(int row, const QString& userName, const QString& password) {
    StringGrid1->setItem(row, 0, new QTableWidgetItem(userName));
    StringGrid1->setItem(row, 1, new QTableWidgetItem(password));
}

// The stored forms go in after setGridRow, which creates the item that holds them. Their order is
// fixed: the hash at 0, the older form at 1; SaveUserGrid and BitBtn1Click read them by these
// positions.
void Tf_pwChange::setStoredGridRow(int row, const QString& userName, const QStringList& stored) {
    setGridRow(row, userName, QString());
    StringGrid1->item(row, 1)->setData(kStoredRole, stored);
}

bool Tf_pwChange::eventFilter(QObject* watched, QEvent* e) {
    // Enter in the grid, in a cell's editor or on a cell (the editor's key
    // comes on to the grid): the cell's text is taken and the next cell
    // becomes current, the user name's then its password's, then the next
    // row's; after the last cell the focus goes on to OK.
    if (watched == StringGrid1 && e->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(e);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            const int row = StringGrid1->currentRow(), column = StringGrid1->currentColumn();
            // Cells are numbered through row by row, two to a row. From row 1, column 0, next is
            // 3, that is row 1, column 1; from there it is 4, row 2, column 0. In a grid of 3 rows
            // the last cell gives 6, which is past the end. Without a current cell the row is -1,
            // hence the separate test below.
            const int next = row * 2 + column + 1;
            if (row >= 0 && next < StringGrid1->rowCount() * 2) {
                StringGrid1->setCurrentCell(next / 2, next % 2); // ends the cell's editor with its text
            } else {
                StringGrid1->setCurrentIndex({});
                BitBtn1->setFocus(Qt::TabFocusReason);
            }
            // Consumes the key, so that Enter in the grid does not also reach the dialog and press
            // the default button OK.
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

bool Tf_pwChange::event(QEvent* e) {
    MirrorAtFirstActivation(this, e, m_mirrored);
    return QDialog::event(e);
}

// A spontaneous show event comes from the window system, as when a minimized window is restored;
// loading then would discard entries.
void Tf_pwChange::showEvent(QShowEvent* e) {
    // Loaded when the window is shown, not at every activation, so that a
    // message box in between does not throw away what was typed.
    if (!e->spontaneous())
        showErrorsOf([this] { loadOnShow(); });
    QDialog::showEvent(e);
}

// Fields, level and grid are reset before the level is tested, so any user sees a clean window
// with the current level. Only level 1 goes on to open the table; for the others it stays closed,
// which BitBtn1Click takes into account.
void Tf_pwChange::loadOnShow() {
    for (QLineEdit* ed : {Edit2, Edit3, Edit4}) {
        ed->clear();
        ed->setModified(false);
    }
    Label2->setText(levelText(UserLevel));
    m_loading = true;
    StringGrid1->setRowCount(0);
    m_loading = false;
    UserGridChanged = false;
    if (UserLevel != 1)
        return;
    try {
        if (!TblUsers.active()) {
            EnsureUserPasswordColumn(*TblUsers.connection());
            TblUsers.open();
        }
    } catch (const std::exception&) {
        Dialogs::message(QStringLiteral("error in u_pwChange with Tblusers"), this);
        return;
    }
    if (TblUsers.tableDef().indexes.empty())
        TblUsers.connection()->engine().createIndex("Users41", {"PASSWORD", {"Password"}, false, false, false});
    // The own password is never filled in: a change of it is typed twice.
    if (TblUsers.locate("Level", 1)) {
        Edit3->setText(TblUsers["Username"].asString());
        // The modified flags decide whether ValidateOwnAccount has work to do, so a name filled in
        // by the program must not count as typed.
        Edit3->setModified(false);
    }
    LoadUserGrid();
}

// Filters the table to level 2, so the superuser's row does not appear in the list, and takes the
// filter off again so that later searches see the whole table. m_loading spans the filling, since
// each item set would otherwise mark the list as changed.
void Tf_pwChange::LoadUserGrid() {
    m_loading = true;
    TblUsers.setFilter("Level=2");
    TblUsers.setFiltered(true);
    StringGrid1->setRowCount(TblUsers.recordCount());
    StringGrid1->setHorizontalHeaderLabels({GetText(400357, "User name"), GetText(8003, "Password")});
    int row = 0;
    for (TblUsers.first(); !TblUsers.eof(); TblUsers.next())
        setStoredGridRow(row++, TblUsers["Username"].asString(),
                         {TblUsers["PasswordHash"].asString(), TblUsers["Password"].asString()});
    UserGridChanged = false;
    TblUsers.setFiltered(false);
    TblUsers.setFilter({});
    m_loading = false;
}

// Checks the entries and, once confirmed, also stores them. ok tells the caller whether to go on;
// the widget returned is the one to focus after a refusal. A null result with ok true also covers
// the case that nothing was changed.
QWidget* Tf_pwChange::ValidateOwnAccount(bool& ok) {
    ok = true;
    if (!Edit2->isModified() && !Edit3->isModified() && !Edit4->isModified())
        return nullptr;
    QWidget* focus = nullptr;
    if (!Edit4->text().isEmpty() || !Edit2->text().isEmpty() || !Edit3->text().isEmpty()) {
        // The comparison comes first, so two empty passwords pass it and are caught further down.
        // Changing only the user name therefore still requires a password typed twice.
        if (Edit4->text() != Edit2->text()) {
            Dialogs::message(GetText(400051, "Password is not confirmed, or not correctly confirmed. Please retry!"),
                             this);
            ok = false;
            focus = Edit2;
        } else if (Edit3->text().isEmpty()) {
            Dialogs::message(GetText(400412, "Error! Please enter valid username or password."), this);
            ok = false;
            focus = Edit3;
        } else if (Edit4->text().isEmpty()) {
            // An empty password would lock the superuser out.
            Dialogs::message(GetText(400412, "Error! Please enter valid username or password."), this);
            ok = false;
            focus = Edit4;
        }
    }
    // A refused entry is never stored.
    if (!ok || Edit3->text().isEmpty())
        return focus;
    const Button answer =
        ShowQuestion(GetText(400053, "Are you sure, that you want to accept your changes?"), QStringLiteral("question"),
                     DialogType::Confirmation, {GetText(5021, "yes"), GetText(5022, "no")},
                     Buttons(Button::Yes) | Button::No);
    // Declining leaves the account as it was but is no refusal: ok stays true, and the caller goes
    // on to the user list.
    if (answer != Button::Yes)
        return nullptr;
    // Label2 holds the role's name, "superuser" for level 1. This search only makes sure that such
    // a row exists; the next one, by level, sets the cursor on the row that is edited.
    if (!TblUsers.locate("Name", Label2->text().toLower(), {.caseInsensitive = true}))
        return nullptr;
    if (!TblUsers.locate("Level", 1))
        return nullptr;
    try {
        // The row has to be in edit state before SetUserPassword and the name write into it; one
        // post stores both together.
        TblUsers.edit();
        SetUserPassword(TblUsers, Edit4->text());
        TblUsers["Username"].setValue(Edit3->text());
        TblUsers.post();
    } catch (const std::exception& e) {
        // A failed post can leave the row in edit state; cancelling returns the table to browsing,
        // so that OK can be tried again.
        if (TblUsers.state() != platform::db::DataSetState::Browse)
            TblUsers.cancel();
        Dialogs::error(platform::db::operationErrorText(QStringLiteral("store the own account"), e), {}, this);
        ok = false;
        return Edit4;
    }
    // The initial password of the installation is no longer the superuser's
    // (a local database used while the server is away is not the one whose
    // initial password the settings keep).
    try {
        // By now the new password is stored, so a failure here is only reported and does not turn
        // the result into a refusal.
        if (ServerFallbackText(*TblUsers.connection()).isEmpty())
            RemoveInitialUser(DefaultTablePasswordConfigPath());
    } catch (const std::exception& e) {
        Dialogs::error(QStringLiteral("The new password was stored, but the initial password could not be removed "
                                      "from the settings file: %1")
                           .arg(QString::fromLocal8Bit(e.what())),
                       {}, this);
    }
    // If the user list is refused after this, the window stays open and OK is pressed again; with
    // the flags cleared the account is neither asked about nor stored a second time.
    for (QLineEdit* ed : {Edit2, Edit3, Edit4})
        ed->setModified(false);
    return nullptr;
}

// Replaces the list instead of comparing it: the level 2 rows are deleted and one row is appended
// for each grid row. An exception passes to the caller with UserGridChanged still set, so the next
// OK tries again.
void Tf_pwChange::SaveUserGrid() {
    if (!UserGridChanged)
        return;
    // The whole list is written in one transaction: all of it or nothing.
    TblUsers.connection()->inTransaction([this] {
        TblUsers.setFilter("Level=2");
        TblUsers.setFiltered(true);
        // Under the filter the table counts as empty once the last level 2 row is gone. The filter
        // is what spares the superuser's row, so it must stay on until this loop has ended.
        while (!TblUsers.isEmpty())
            TblUsers.deleteRecord();
        TblUsers.setFiltered(false);
        TblUsers.setFilter({});
        for (int row = 0; row < StringGrid1->rowCount(); ++row) {
            TblUsers.append();
            TblUsers["Name"].setValue("user");
            TblUsers["Username"].setValue(gridUserName(row));
            TblUsers["Level"].setValue(2);
            // A password typed anew is hashed; an untouched one keeps its stored forms.
            const QStringList stored = gridStoredPassword(row);
            if (!gridPassword(row).isEmpty()) {
                SetUserPassword(TblUsers, gridPassword(row));
            } else {
                // The user's former row has just been deleted, so the forms kept in the grid are
                // the ones to write back. value() gives an empty string where the list has no such
                // entry.
                TblUsers["PasswordHash"].setValue(stored.value(0));
                TblUsers["Password"].setValue(stored.value(1));
            }
            TblUsers.post();
        }
    });
    UserGridChanged = false;
}

// The order is own account, check of all grid rows, then the list. Each step that fails returns
// without accept(), so the window stays open with what was typed in the grid.
void Tf_pwChange::BitBtn1Click() {
    // Without its table (held by another workstation, or lost) the window has
    // no data: a change typed into it cannot be stored, and stays for the
    // user to cancel or to confirm again after opening the window anew.
    const bool changed =
        Edit2->isModified() || Edit3->isModified() || Edit4->isModified() || UserGridChanged;
    if (!TblUsers.active()) {
        if (changed) {
            Dialogs::message(QStringLiteral("The user table is not open (another workstation may be using it): "
                                            "nothing was saved. Close the window and open it again later."),
                             this);
            return;
        }
        // The usual way out for a user who is no superuser: the table was not opened and nothing
        // was typed, so OK just closes the window.
        accept();
        return;
    }
    bool ok = true;
    if (QWidget* focus = ValidateOwnAccount(ok); !ok) {
        if (focus)
            focus->setFocus();
        return;
    }
    for (int row = 0; row < StringGrid1->rowCount(); ++row) {
        const QStringList stored = gridStoredPassword(row);
        // Any one of three is enough: a password typed now, a stored hash or a stored older form.
        // A user who has only the older form thus passes without typing a new password.
        const bool hasPassword =
            !gridPassword(row).isEmpty() || !stored.value(0).isEmpty() || !stored.value(1).isEmpty();
        // All rows are checked before SaveUserGrid deletes anything. A row added and left blank
        // stops OK until it is filled in or removed.
        if (gridUserName(row).isEmpty() || !hasPassword) {
            Dialogs::message(GetText(400579, "Username and Password must not be empty, please complete your entrys in "
                                             "the user list"),
                             this);
            return;
        }
    }
    try {
        SaveUserGrid();
    } catch (const std::exception& e) {
        if (TblUsers.state() != platform::db::DataSetState::Browse)
            TblUsers.cancel();
        Dialogs::error(QStringLiteral("The user list could not be saved: %1").arg(QString::fromLocal8Bit(e.what())), {},
                       this);
        return;
    }
    accept();
}

void Tf_pwChange::BitBtn3Click() { ShowHelp(QStringLiteral("Passwords")); }

// Only lengthens the grid. UserGridChanged is set later, by the first entry in the new row.
void Tf_pwChange::Button1Click() {
    StringGrid1->setRowCount(StringGrid1->rowCount() + 1);
}

// Takes the user out of the grid only; the table changes when OK saves the list, so Cancel keeps
// the user. Removing a row does not emit itemChanged, hence the flag set by hand. Without a
// selected cell the current row is -1 and nothing happens.
void Tf_pwChange::Button2Click() {
    const int row = StringGrid1->currentRow();
    if (row < 0 || row >= StringGrid1->rowCount())
        return;
    StringGrid1->removeRow(row);
    UserGridChanged = true;
}

// OK and Cancel both end here, and closing the table frees it for other workstations. An error in
// closing is shown but does not keep the window open.
void Tf_pwChange::done(int r) {
    showErrorsOf([this] {
        if (TblUsers.active())
            TblUsers.close();
    });
    QDialog::done(r);
}

} // namespace ossira5
