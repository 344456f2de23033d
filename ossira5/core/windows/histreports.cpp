/*
 * Lists the archived reports of the examination that is current in the patient list, and shows the
 * chosen one as a print preview. Each showing of the dialog runs the query anew; the report button
 * takes the file name from the current row, reads the file's bytes and hands them to the preview
 * object. That object loads them as a PDF and wraps the pages in a report for the screen printer.
 * The query belongs to the data module, not to the dialog, so the dialog closes it on its way out.
 */
#include "histreports.h"
#include "helpviewer.h"
#include "ui/helprequest.h"
#include "core/dm.h"
#include "righttoleft.h"
#include "translateform.h"
#include "core/translation.h"

#include "db/dberror.h"
#include "db/query.h"
#include "report/output.h"
#include "report/report.h"
#include "report/reporterror.h"
#include "ui/colors.h"
#include "ui/dbedit.h"
#include "ui/dbgrid.h"
#include "ui/dialogs.h"
#include "ui/tag.h"
#include "ui/guard.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfDocument>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace ossira5 {

using platform::ui::guarded;
using platform::ui::showErrorsOf;

using namespace platform::db;
using platform::ui::Dialogs;
using platform::ui::setTag;

Tf_ArchivePreview::Tf_ArchivePreview(QObject* parent) : QObject(parent), Document(new QPdfDocument(this)) {}

// The previous document is dropped before the file is looked at, so after a failure nothing is
// loaded and Show does nothing. Each failure has already been reported when this returns false.
bool Tf_ArchivePreview::Open(const QString& FileName) {
    m_fileName.clear();
    Document->close();
    QFile file(FileName);
    if (!QFileInfo(FileName).isFile()) {
        Dialogs::warning(QStringLiteral("The archived report %1 was not found.").arg(QDir::toNativeSeparators(FileName)));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        Dialogs::warning(QStringLiteral("The archived report %1 could not be read: %2")
                             .arg(QDir::toNativeSeparators(FileName), file.errorString()));
        return false;
    }
    if (!Open(file.readAll(), QDir::toNativeSeparators(FileName)))
        return false;
    // The overload has just stored the name with native separators; the path as the caller gave it
    // replaces that.
    m_fileName = FileName;
    return true;
}

// The document reads its pages from m_data, so it is closed before the buffer's content changes.
// The buffer must be closed as well, because it takes new data only while it is not open.
bool Tf_ArchivePreview::Open(const QByteArray& Data, const QString& Name) {
    m_fileName.clear();
    Document->close();
    m_data.close();
    m_data.setData(Data);
    m_data.open(QIODevice::ReadOnly);
    Document->load(&m_data);
    // Loading from a device returns no error, so the status tells the outcome. A document without
    // pages counts as unreadable too, since there would be nothing to show.
    if (Document->status() != QPdfDocument::Status::Ready || Document->pageCount() == 0) {
        Document->close();
        Dialogs::warning(
            QStringLiteral("The archived report %1 could not be read: it is not a readable PDF document.").arg(Name));
        return false;
    }
    m_fileName = Name;
    return true;
}

void Tf_ArchivePreview::Show() {
    const int pages = Document->pageCount();
    if (pages <= 0)
        return;
    // A report of one band a page, each page the archived page drawn whole
    // at the resolution of the device (at most 300 dots per inch on a
    // printer): the preview shows it, and prints it as the report preview does.
    platform::report::Report report;
    report.documentName = QFileInfo(m_fileName).fileName();
    report.jobName = Title;
    // PDF sizes are in points of 1/72 inch, the report's in millimetres: 595 x 842 points become
    // about 210 x 297 mm. The first page's size serves for all the pages.
    const QSizeF size = Document->pagePointSize(0) * (25.4 / 72.0);
    report.page = {size.width(), size.height(), 0, 0, 0, 0};
    for (int i = 0; i < pages; ++i) {
        platform::report::Band& band = report.addBand(platform::report::BandKind::Detail, size.height());
        platform::report::Element& page = band.add(platform::report::ElementKind::Painted,
                                                   QStringLiteral("ArchivedPage%1").arg(i + 1), QRectF(QPointF(), size));
        // Painting uses the loaded document through this, so the preview object must stay alive
        // and its document open until the printer is done. The page index is copied because the
        // loop's counter is gone by then.
        page.onPaint = [this, i](QPainter& painter, const QRectF& r, double mm) {
            // Here mm is the number of device units in a millimetre, so r.width() / mm is the
            // width in millimetres. On a 600 dpi printer mm is about 23.6 and is capped at 11.8: a
            // page 210 mm wide is rendered 2480 pixels wide instead of 4961, which saves three
            // quarters of the image's memory.
            const double dotsPerMm = std::min(mm, 300.0 / 25.4);
            const QSize pixels(qRound(r.width() / mm * dotsPerMm), qRound(r.height() / mm * dotsPerMm));
            const QImage image = Document->render(i, pixels);
            // Where the cap applies, the image has fewer pixels than r and is stretched to fill
            // it; smoothing keeps the enlarged text from looking jagged.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(r, image);
        };
    }
    platform::report::ReportPrinter printer;
    printer.device = platform::report::Device::Screen;
    // Only report errors end here as a message; any other exception goes on to the caller.
    try {
        printer.print(report);
    } catch (const platform::report::ReportError& e) {
        Dialogs::warning(e.message());
    }
}

Tf_HistReports::Tf_HistReports(TDM& dm, QWidget* parent)
    : QDialog(parent), DBEdit1(new platform::ui::DBEdit(this)), DBEdit2(new platform::ui::DBEdit(this)),
      DBEdit3(new platform::ui::DBEdit(this)), Label1(new QLabel(this)), Label2(new QLabel(this)),
      Label3(new QLabel(this)), DBGrid1(new platform::ui::DBGrid(this)),
      BitBtn7(new QPushButton(QStringLiteral("Report"), this)),
      BitBtn15(new QPushButton(QStringLiteral("Close"), this)), m_dm(dm) {
    setObjectName(QStringLiteral("f_HistReports"));
    platform::ui::onHelpRequest(this, [] { ShowHelp(QStringLiteral("ReportHistory")); });
    setTag(this, 400559);
    setWindowTitle(QStringLiteral("Historical Reports"));
    resize(520, 380);

    auto* head = new QGridLayout;
    const struct {
        QLabel* label;
        const char* labelName;
        int textId;
        const char* text;
        platform::ui::DBEdit* edit;
        const char* editName;
        const char* field;
    } rows[] = {{Label1, "Label1", 400008, "Name", DBEdit1, "DBEdit1", "LastName"},
                {Label2, "Label2", 5006, "First name", DBEdit2, "DBEdit2", "FirstName"},
                {Label3, "Label3", 5007, "Patient number", DBEdit3, "DBEdit3", "PatientCode"}};
    int line = 0;
    // The three fields are bound to the patient list's source, so they name the patient whose
    // reports are listed. They are read-only, and the report button later builds the print title
    // from the first two.
    for (const auto& r : rows) {
        r.label->setObjectName(QLatin1String(r.labelName));
        r.label->setText(QLatin1String(r.text));
        setTag(r.label, r.textId);
        r.edit->setObjectName(QLatin1String(r.editName));
        r.edit->setReadOnly(true);
        platform::ui::setControlColor(r.edit, platform::ui::clAqua);
        r.edit->setDataSource(&dm.SrcPatList);
        r.edit->setDataField(QLatin1String(r.field));
        head->addWidget(r.label, line, 0);
        head->addWidget(r.edit, line, 1);
        ++line;
    }

    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // When each was printed and with which design, then the report in words.
    DBGrid1->addColumn(QStringLiteral("_Printed"), GetText(5040, QStringLiteral("Date")), 125);
    DBGrid1->addColumn(QStringLiteral("Design"), GetText(400341, QStringLiteral("Design")), 170);
    DBGrid1->addColumn(QStringLiteral("_Report"), GetText(400560, QStringLiteral("Name of the report")), 165);
    DBGrid1->setDataSource(dm.findDataSource(QStringLiteral("SrcQryHistReports")));

    BitBtn7->setObjectName(QStringLiteral("BitBtn7"));
    setTag(BitBtn7, 330040);
    BitBtn15->setObjectName(QStringLiteral("BitBtn15"));
    setTag(BitBtn15, 41505);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn7);
    buttons->addWidget(BitBtn15);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(DBGrid1, 1);
    layout->addLayout(buttons);

    connect(BitBtn7, &QPushButton::clicked, this, guarded([this] { BitBtn7Click(); }));
    connect(BitBtn15, &QPushButton::clicked, this, guarded([this] { BitBtn15Click(); }));
    // Comes last, so that all the widgets exist when the form is translated.
    FormCreate();
}

// The grid lets go of its source first, so that closing the query does not reach a grid that is
// about to be destroyed.
Tf_HistReports::~Tf_HistReports() {
    DBGrid1->setDataSource(nullptr);
    FormClose();
}

void Tf_HistReports::FormCreate() {
    m_mirrored = false;
    if (IsMiddleEastLocale())
        SetRightToLeftWindowStyle(this);
    TranslateForm(this);
}

void Tf_HistReports::FormActivate() {
    Query& q = m_dm.qryHistReports;
    try {
        Query& list = m_dm.QryPatList;
        // A closed list, an empty one and a missing field all give a null pointer, which the next
        // test treats like a null value. The exception thrown there lands in the catch below, so
        // these cases and a failed query share one message and one way out.
        Field* preg = list.active() && !list.isEmpty() ? list.findField(QStringLiteral("PatPreg_ID")) : nullptr;
        if (!preg || preg->isNull())
            throw DbError(QStringLiteral("list the archived reports"), ErrBadState,
                          QStringLiteral("the patient list has no current examination"));
        // The query may still be open from an earlier examination, so it is closed before its text
        // and parameter are set again.
        q.close();
        q.setSql(QStringLiteral("SELECT * FROM OsPatHistReports WHERE PatPreg_ID = :PatPreg_ID"));
        q.setParam(QStringLiteral("PatPreg_ID"), preg->asInteger());
        q.open();
    } catch (const std::exception& e) {
        Dialogs::error(QStringLiteral("Could not open qryHistReports\n%1").arg(QString::fromLocal8Bit(e.what())));
        // Closed once the showing is over.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
    }
}

void Tf_HistReports::BitBtn7Click() {
    Query& q = m_dm.qryHistReports;
    if (!q.active() || q.isEmpty()) {
        BitBtn7->setEnabled(false);
        return;
    }
    BitBtn7->setEnabled(true);
    const QString name = q[QStringLiteral("ReportName")].asString();
    // An empty path means that the stored name was turned down. Testing it before the read lets
    // the message give that reason; the path itself is not used further, as the read takes the
    // name.
    if (ReportArchivePath(m_dm.OssiraConnection.folder(), name).isEmpty()) {
        Dialogs::warning(
            QStringLiteral("The archived report \"%1\" is not a file name of the reports folder; it is not shown.")
                .arg(name));
        return;
    }
    // From the reports folder, or from the server that every workstation reads.
    QByteArray data;
    try {
        data = ReadArchivedReport(m_dm.OssiraConnection, name);
    } catch (const DbError& e) {
        // The code ErrTableNotFound stands for a missing report file here; other database errors
        // are shown as a failed read.
        Dialogs::warning(e.code() == ErrTableNotFound
                             ? QStringLiteral("The archived report %1 was not found.\n%2").arg(name, e.text())
                             : QStringLiteral("The archived report %1 could not be read.\n%2").arg(name, e.text()));
        return;
    }
    Tf_ArchivePreview preview;
    // Shown, and printed, as the patient's report, not as its archive's file.
    QStringList patient;
    // Empty parts are left out, so a patient with only a last name gets no trailing comma.
    for (const platform::ui::DBEdit* e : {DBEdit1, DBEdit2})
        if (!e->text().trimmed().isEmpty())
            patient << e->text().trimmed();
    // Must be set before Show, which copies it into the report's job name.
    preview.Title = PrintingName({q[QStringLiteral("_Report")].asString(), patient.join(QStringLiteral(", "))});
    // Open reports its own failure, so nothing is left to say here when it returns false.
    if (preview.Open(data, name))
        preview.Show();
}

void Tf_HistReports::BitBtn15Click() { reject(); }

bool Tf_HistReports::event(QEvent* e) {
    MirrorAtFirstActivation(this, e, m_mirrored);
    return QDialog::event(e);
}

// A spontaneous event comes from the window system, for instance when a minimized window is
// restored.
void Tf_HistReports::showEvent(QShowEvent* e) {
    // Listed at each showing, not at every activation: coming back from the
    // preview or a message keeps the chosen row.
    if (!e->spontaneous())
        showErrorsOf([this] { FormActivate(); }, platform::db::LostOutcome::NothingChanged);
    QDialog::showEvent(e);
}

void Tf_HistReports::closeEvent(QCloseEvent* e) {
    showErrorsOf([this] { FormClose(); });
    QDialog::closeEvent(e);
}

// The Close button, Escape and the close box all come through here, so the query is closed
// whichever way the dialog ends.
void Tf_HistReports::done(int r) {
    FormClose();
    QDialog::done(r);
}

// Can run several times for one showing: the close box calls it from closeEvent and again through
// done, and the destructor calls it once more. It must therefore stay harmless on a query that is
// already closed.
void Tf_HistReports::FormClose() { m_dm.qryHistReports.close(); }

} // namespace ossira5
