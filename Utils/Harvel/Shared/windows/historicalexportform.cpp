/*
 * Lets the user export again what was sampled in a date range and then view what was exported. An
 * export click reads the two pickers, fills an empty To, checks the texts and the range, and only
 * then starts the run built by MakeExportRun in mode 2. Viewing works on the host's LastExport,
 * which the main window shares, and uses the same progress bar and message panel as the export.
 * The host is held by reference and has to outlive the window.
 */
#include "historicalexportform.h"

#include "sharedexportentry.h"
#include "viewexporteddataform.h"

#include "ui/datetext.h"
#include "ui/dialogs.h"
#include "ui/typeddateedit.h"
#include "ui/guard.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace harvel {

using platform::ui::guarded;

namespace {

// Reads with the same format the pickers display, so their text can be read back. Text that is no
// date gives an invalid QDate, which callers test with isValid.
QDate dateOfText(const QString& text)
{
    return platform::ui::dateFromTypedText(text, platform::ui::workstationDateFormat());
}

// Ties the wait cursor to a scope. Qt stacks override cursors, so each one set needs its own
// restore; the destructor does that on the early returns of BExportClick and when an exception
// passes through.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

Tf_HistoricalExport::Tf_HistoricalExport(TSharedExportHost& host, QWidget* parent) : QDialog(parent), m_host(host)
{
    setObjectName(QStringLiteral("Tf_HistoricalExport"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Historical Export"));
    auto* grid = new QGridLayout(this);
    Label1 = new QLabel(Text(QStringLiteral("HistoricalExport"), QStringLiteral("Text1"), QStringLiteral("Export with Sampledate")), this);
    Label2 = new QLabel(Text(QStringLiteral("HistoricalExport"), QStringLiteral("Text2"), QStringLiteral("From")), this);
    Label3 = new QLabel(Text(QStringLiteral("HistoricalExport"), QStringLiteral("Text3"), QStringLiteral("To")), this);
    From = new platform::ui::TypedDateEdit(this);
    From->setObjectName(QStringLiteral("From"));
    To = new platform::ui::TypedDateEdit(this);
    To->setObjectName(QStringLiteral("To"));
    for (platform::ui::TypedDateEdit* picker : {From, To}) {
        picker->setDisplayFormat(platform::ui::workstationDateFormat());
        // Both pickers start blank instead of on today's date: a blank To is how BExportClick
        // knows that it has to fill in the current moment.
        picker->setBlank();
    }
    From->setFieldCaption(Label2->text());
    To->setFieldCaption(Label3->text());
    lbInfo2 = new QLabel(this);
    lbInfo2->setAlignment(Qt::AlignCenter);
    PanelMSG = new QLabel(this);
    PanelMSG->setObjectName(QStringLiteral("PanelMSG"));
    PanelMSG->setMinimumSize(403, 40);
    PanelMSG->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    PanelMSG->setWordWrap(true);
    lbInfo1 = new QLabel(this);
    // The bar is a child of the message panel and lies outside the grid, at a fixed place along
    // the top. The panel is at least 40 pixels high and the bar takes 18, which leaves 22 for the
    // text aligned to the bottom.
    ExportProgressBar = new QProgressBar(PanelMSG);
    ExportProgressBar->setGeometry(2, 0, 401, 18);
    ExportProgressBar->setTextVisible(false);
    m_progress = std::make_unique<TWidgetProgressBar>(ExportProgressBar);
    BExport = new QPushButton(Text(QStringLiteral("Buttons"), QStringLiteral("Export"), QStringLiteral("Export")), this);
    BExport->setObjectName(QStringLiteral("BExport"));
    BViewExportedData = new QPushButton(
        Text(QStringLiteral("Buttons"), QStringLiteral("View Exported Data"), QStringLiteral("View Exported Data")), this);
    BViewExportedData->setObjectName(QStringLiteral("BViewExportedData"));
    // Nothing can be viewed from here until a run has ended; BExportClick then sets the state from
    // LastExport.
    BViewExportedData->setEnabled(false);
    Button1 = new QPushButton(Text(QStringLiteral("HistoricalExport"), QStringLiteral("Cancel"), QStringLiteral("Cancel")), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    grid->addWidget(Label1, 0, 0, 1, 4);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(From, 1, 1);
    grid->addWidget(Label3, 1, 2);
    grid->addWidget(To, 1, 3);
    grid->addWidget(lbInfo2, 2, 0, 1, 4);
    grid->addWidget(PanelMSG, 3, 0, 1, 4);
    grid->addWidget(lbInfo1, 4, 0, 1, 4);
    grid->addWidget(BExport, 5, 1);
    grid->addWidget(BViewExportedData, 5, 2);
    grid->addWidget(Button1, 5, 3);
    connect(BExport, &QPushButton::clicked, this, guarded([this] { BExportClick(); }));
    connect(BViewExportedData, &QPushButton::clicked, this, guarded([this] { BViewExportedDataClick(); }));
    connect(Button1, &QPushButton::clicked, this, &QDialog::close);
}

QString Tf_HistoricalExport::Text(const QString& section, const QString& key, const QString& defaultText) const
{
    return m_host.Lang ? m_host.Lang(section, key, defaultText) : defaultText;
}

void Tf_HistoricalExport::Message(const QString& text)
{
    platform::ui::Dialogs::message(text, this);
}

void Tf_HistoricalExport::showEvent(QShowEvent* event)
{
    setWindowTitle(Text(QStringLiteral("WindowTitle"), QStringLiteral("THistoricalReport"), QStringLiteral("Historical report")));
    QDialog::showEvent(event);
}

bool Tf_HistoricalExport::IsValidDateText(const QString& text)
{
    return dateOfText(text).isValid();
}

void Tf_HistoricalExport::BExportClick()
{
    lbInfo1->setText(Text(QStringLiteral("Messages"), QStringLiteral("M19"), QStringLiteral("Please Wait")));
    WaitCursor wait;
    // Lets the waiting text and the cursor appear before the checks and the export occupy this
    // thread.
    PumpEvents();
    if (m_host.ExportAttempted)
        m_host.ExportAttempted();
    // A date still being typed is read first (a refused one has said why).
    if (!From->finishTyping() || !To->finishTyping())
        return;
    // An empty To becomes the current date and time: today's samples are in
    // the range. The picker shows the day; while it still shows the day it
    // was filled with, the range ends at that moment.
    if (To->isBlank()) {
        // The picker keeps only the day, so the full moment is stored beside it for the end of the
        // range.
        m_toFilledAt = QDateTime::currentDateTime();
        To->setDate(m_toFilledAt.date());
    }
    // Both texts are judged before either field is cleared, so two bad dates are blanked together
    // and reported in one message. A blank From ends up here too, since it does not read as a
    // date.
    const bool fromValid = IsValidDateText(From->text());
    const bool toValid = IsValidDateText(To->text());
    if (!fromValid || !toValid) {
        if (!fromValid)
            From->setBlank();
        if (!toValid)
            To->setBlank();
        Message(Text(QStringLiteral("Messages"), QStringLiteral("M34"), QStringLiteral("Please enter a valid date")));
        return;
    }
    const QDate from = dateOfText(From->text());
    const QDate toDay = dateOfText(To->text());
    // A To filled on 15 November at 14:30 ends the range at 14:30. If the user changes it to 20
    // November, the days differ and the range ends at 00:00 on the 20th, so samples taken during
    // that day lie after the end.
    const QDateTime to = m_toFilledAt.isValid() && toDay == m_toFilledAt.date() ? m_toFilledAt : toDay.startOfDay();
    try {
        // The range is checked before any button is disabled, so these returns leave the window
        // ready for another attempt. From and To on the same typed day count as reversed, because
        // To is then the very start of that day.
        switch (CheckHistoricalRange(*m_host.Connection, from, to, m_host.PrepareQuery)) {
        case THistoricalCheck::ReversedDates:
            Message(Text(QStringLiteral("Messages"), QStringLiteral("M14"), QStringLiteral("From-date must be smaller than To-date")));
            return;
        case THistoricalCheck::NoData:
            Message(Text(QStringLiteral("Messages"), QStringLiteral("M13"), QStringLiteral("No data available for the selected time frame")));
            return;
        case THistoricalCheck::Ok:
            break;
        }
    } catch (const std::exception& error) {
        ShowExportFailure(error, m_host, this);
        return;
    }
    // The run processes events while it works, so without this a second click could start another
    // export or close the window in the middle of this one.
    BExport->setEnabled(false);
    Button1->setEnabled(false);
    TExportControls controls;
    // These callbacks capture the window and the bar by pointer; the run is finished before this
    // function returns, so they are not called after the window is gone.
    controls.SetViewEnabled = [this](bool on) { BViewExportedData->setEnabled(on); };
    controls.SetExportEnabled = [this](bool on) { BExport->setEnabled(on); };
    controls.InfoLabel = LabelText(lbInfo2);
    controls.MessagePanel = LabelText(PanelMSG);
    controls.ProgressBar = m_progress.get();
    controls.ProcessEvents = PumpEvents;
    try {
        RunHistoricalExport(MakeExportRun(m_host, 2, controls), from, to);
    } catch (const std::exception& error) {
        ShowExportFailure(error, m_host, this);
    }
    // Also reached after a failure, because the catch does not return. It overrides whatever the
    // run last set through SetExportEnabled, so another range can be exported from the same
    // window.
    BExport->setEnabled(true);
    Button1->setEnabled(true);
    BViewExportedData->setEnabled(m_host.LastExport->Done);
    Button1->setText(Text(QStringLiteral("Buttons"), QStringLiteral("Close"), QStringLiteral("Close")));
    activateWindow();
}

void Tf_HistoricalExport::BViewExportedDataClick()
{
    WaitCursor wait;
    PanelMSG->setText(Text(QStringLiteral("Messages"), QStringLiteral("M20"), QStringLiteral("Please be patient...")));
    lbInfo2->clear();
    try {
        ViewLastExport(*m_host.LastExport, ExportTempDir(m_host.ProgramFolder), m_progress.get(), LabelText(PanelMSG),
                       m_host.Lang, this);
    } catch (const std::exception& error) {
        ShowExportFailure(error, m_host, this);
    }
    m_progress->SetPosition(m_progress->Maximum());
}

} // namespace harvel
