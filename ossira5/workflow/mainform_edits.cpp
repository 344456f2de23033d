// The edit builders of the main window (plain, right-to-left and rich
// data-aware edits) with their caption labels and calculator buttons.
#include "mainform.h"

#include "core/dm.h"
#include "core/windows/translateform.h"

#include "db/dberror.h"
#include "shell/paths.h"
#include "ui/colors.h"
#include "ui/dbedit.h"
#include "ui/dbmemo.h"
#include "ui/tag.h"
#include "ui/guard.h"

#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace ossira5 {

using platform::ui::guarded;

using namespace platform::db;
using platform::ui::DataControl;

// The one fallback for a missing parent: the control goes on m_unplaced, so a row that names an
// unknown panel still yields a control with an owner.
QWidget* TMainForm::placed(QWidget* parent) const { return parent ? parent : m_unplaced; }

// A ZPanel of 3 looks for the component Panel3. The cast gives null for a missing component or one
// that is not a widget, and placed then supplies m_unplaced.
QWidget* TMainForm::panelFor(int zPanel) const {
    return placed(qobject_cast<QWidget*>(FindComponent(QStringLiteral("Panel") + QString::number(zPanel))));
}

// The tab sheet flag comes first; ZPanel is not looked at for such a row.
QWidget* TMainForm::parentFor(const TDesignRow& row) const {
    return row.CtrlOnTabsheet ? TabSheet3 : panelFor(row.ZPanel);
}

// The reference width for centring. Without a Panel5 it is 0, and a centred control then gets a
// negative x: a width of 100 gives -50.
int TMainForm::panel5Width() const {
    const auto* p = qobject_cast<QWidget*>(FindComponent(QStringLiteral("Panel5")));
    return p ? p->width() : 0;
}

// Chooses the data source and field for an edit, then names it. Calculated rows read from
// srcQPatPreg, rows with a TableName from that record source, and a row with neither gets an empty
// field and no source. A source that cannot be found throws, so no edit is silently left unbound.
void TMainForm::bindEdit(const TDesignRow& row, const QString& prefix, QWidget* edit) {
    // The result is used without a null test, so the caller must pass a data-aware widget.
    auto* control = DataControl::of(edit);
    QString dataField;
    if (row.Calculated) {
        // The data module's data source over its query of all pregnancy columns.
        DataSource* source = row.Datenmodulname.compare(QLatin1String("DM"), Qt::CaseInsensitive) == 0 ||
                                     row.Datenmodulname.isEmpty()
                                 ? DM->findDataSource(QStringLiteral("srcQPatPreg"))
                                 : nullptr;
        // Also reached when a calculated row names a data module other than DM, since the search
        // is then not made at all.
        if (!source)
            throw DbError(QStringLiteral("bind the control %1").arg(row.ControlName), ErrFieldNotFound,
                          QStringLiteral("there is no data source %1.srcQPatPreg").arg(row.Datenmodulname));
        control->setDataSource(source);
        dataField = row.FieldName;
    } else if (!row.TableName.isEmpty()) {
        DataSource* source = DM->DataSourceByName(row.TableName);
        if (!source)
            throw DbError(QStringLiteral("bind the control %1").arg(row.ControlName.isEmpty() ? row.FieldName : row.ControlName),
                          ErrFieldNotFound, QStringLiteral("there is no record data source %1").arg(row.TableName));
        control->setDataSource(source);
        // The design's AgeDelivery is shown from the column _AgeSampleTerm. The default object
        // name below follows the replaced name, not the design's. Calculated rows keep their
        // FieldName.
        if (!row.FieldName.isEmpty())
            dataField = row.FieldName.compare(QLatin1String("AgeDelivery"), Qt::CaseInsensitive) == 0
                            ? QStringLiteral("_AgeSampleTerm")
                            : row.FieldName;
    }
    control->setDataField(dataField);
    edit->setObjectName(row.ControlName.isEmpty() ? prefix + dataField : row.ControlName);
}

// Puts a square button as high as the edit 5 pixels to its right: an edit at x 100, 60 wide and 21
// high gets one of 21 by 21 at x 165. The edit must have its geometry and parent by now. An
// AddCalcButton of 0 means no button.
void TMainForm::addCalcButton(const TDesignRow& row, QWidget* edit, bool withGlyph) {
    if (row.AddCalcButton == 0)
        return;
    auto* button = new QPushButton(edit->parentWidget());
    button->setGeometry(edit->x() + edit->width() + 5, edit->y(), edit->height(), edit->height());
    // A click must not take the focus from the edit; otherwise its exit handler would run before
    // the tool does. Tab passes the button by as well.
    button->setFocusPolicy(Qt::NoFocus);
    platform::ui::setTag(button, row.AddCalcButton);
    KeepCaption(button); // the tag is the tool number
    // The tool's caption, the same in every language: the calendar, the GA tool.
    button->setText(row.AddCalcButton == 2 ? QStringLiteral("GA") : QStringLiteral("..."));
    if (withGlyph && !row.Glyph.isEmpty()) {
        const QString file =
            platform::shell::resolveProgramRelative(QStringLiteral("designs/") + row.Glyph + QStringLiteral(".bmp"));
        button->setIcon(QIcon(file));
    }
    if (!row.ControlName.isEmpty())
        button->setObjectName(QStringLiteral("btn_") + row.ControlName);
    // The window is the context object, so the connection ends with it. The button is captured
    // because the clicked signal does not carry its sender.
    connect(button, &QPushButton::clicked, this, guarded([this, button] { CalcButtonClick(button); }));
    // A child added to a parent that is already visible stays hidden until it is shown.
    button->show();
}

// Builds the caption on m_unplaced and moves it to its panel at the end. The panel prefix serves
// twice: for the row in the panel table and for the component itself.
void TMainForm::addCaptionLabel(const TDesignRow& row, Table& panels, const QString& panelPrefix) {
    auto* label = new QLabel(m_unplaced);
    label->resize(65, 17);
    int left = 0;
    // When the table has no row for the panel, left stays 0 and the last statement hides the
    // caption.
    if (locatePanelRow(panels, panelPrefix + QString::number(row.ZPanel))) {
        if (panels[QStringLiteral("CenterVertikal")].asBoolean()) {
            // Works from the 65 pixels set above, as the text is measured only later: with Panel5
            // at 800, left is 400 - 32 = 368.
            left = panel5Width() / 2 - label->width() / 2;
            label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        } else {
            left = row.DescriptionLeft;
        }
    }
    label->move(left, row.DescriptionTop);
    platform::ui::setTag(label, -1);
    if (!row.ControlName.isEmpty())
        label->setObjectName(QStringLiteral("lbl_") + row.ControlName);
    label->setText(DesignCaption(row));
    label->adjustSize();
    // Qt hides a widget when its parent changes, so the visibility has to be set after this line.
    label->setParent(placed(qobject_cast<QWidget*>(FindComponent(panelPrefix + QString::number(row.ZPanel)))));
    label->setVisible(row.visible && label->x() != 0 && label->y() != 0);
}

namespace {

// Sets the geometry at once, because the calculator button is later placed from the edit's
// position and size.
template <class Edit>
Edit* newEdit(QWidget* parent, const TDesignRow& row) {
    auto* edit = new Edit(parent);
    edit->setGeometry(row.Left, row.Top, row.Width, row.Height);
    return edit;
}

// For an edit that can be typed in, colour and focus policy are left as they are; there is no way
// back from read-only here.
void setEditReadOnly(platform::ui::DBEdit* edit, bool readOnly) {
    edit->setReadOnly(readOnly);
    if (readOnly) {
        platform::ui::setControlColor(edit, platform::ui::clAqua);
        // A figure the program works out (the GA in days) is read, not typed:
        // Tab passes it by; a click still selects its text to copy.
        edit->setFocusPolicy(Qt::ClickFocus);
    }
}

} // namespace

// The steps shared by the plain and the right-to-left edit. Binding can throw, and then neither
// the button nor the caption is made.
void TMainForm::finishEdit(platform::ui::DBEdit* edit, const TDesignRow& row, Table& panels, const QString& prefix,
                           bool withGlyph) {
    // Decides only where the caption goes: with ZPanel 2 it is Panel2 for the module DM and
    // Paneldetail2 for another or an empty name. The edit already has its parent.
    const QString panelPrefix =
        row.Datenmodulname.toUpper() == QLatin1String("DM") ? QStringLiteral("Panel") : QStringLiteral("Paneldetail");
    setEditReadOnly(edit, row.ReadOnly);
    edit->onExit = ExitHandlerForLevel(row.CalculationSensitive);
    bindEdit(row, prefix, edit);
    edit->onKeyPress = [this](QWidget* s, int& k) { EnterKeyPress(s, k); };
    BindEditDateAndGAHandlers(edit);
    addCalcButton(row, edit, withGlyph);
    edit->setVisible(row.visible);
    SetDesignTabOrder(edit, row);
    addCaptionLabel(row, panels, panelPrefix);
}

void TMainForm::CreateEditControl(const TDesignRow& Row, Table& Panels, const QString& Prefix) {
    finishEdit(newEdit<platform::ui::DBEdit>(panelFor(Row.ZPanel), Row), Row, Panels, Prefix, true);
}

void TMainForm::CreateAltEditControl(const TDesignRow& Row, Table& Panels, const QString& Prefix) {
    // The right-to-left edit takes no glyph on its calculator button.
    finishEdit(newEdit<platform::ui::DBAltEdit>(panelFor(Row.ZPanel), Row), Row, Panels, Prefix, false);
}

// Does not go through finishEdit, which takes a DBEdit. A rich edit therefore gets no calculator
// button and no date or GA handlers, and its caption is looked up under Panel in every case.
void TMainForm::CreateRichEditControl(const TDesignRow& Row, Table& Panels, const QString& Prefix) {
    auto* edit = newEdit<platform::ui::DBRichEdit>(panelFor(Row.ZPanel), Row);
    edit->setReadOnly(Row.ReadOnly);
    if (Row.ReadOnly)
        platform::ui::setControlColor(edit, platform::ui::clAqua);
    edit->onExit = ExitHandlerForLevel(Row.CalculationSensitive);
    // bindEdit refuses a calculated row of another data module. The copy lets the module be set to
    // DM for binding while the design row stays as it was.
    TDesignRow bound = Row;
    if (bound.Calculated)
        bound.Datenmodulname = QStringLiteral("DM");
    bindEdit(bound, Prefix, edit);
    edit->onKeyPress = [this](QWidget* s, int& k) { EnterKeyPress(s, k); };
    edit->setVisible(Row.visible);
    SetDesignTabOrder(edit, Row);
    addCaptionLabel(Row, Panels, QStringLiteral("Panel"));
}

} // namespace ossira5
