#include "helpviewer.h"
#include "core/dm.h"
#include "righttoleft.h"
#include "translateform.h"
#include "core/translation.h"

#include "ui/dialogs.h"
#include "ui/screen.h"
#include "ui/tag.h"
#include "ui/guard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QPdfBookmarkModel>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace ossira5 {

using platform::ui::guarded;
using platform::ui::showErrorsOf;

using platform::ui::Dialogs;

Tf_Help* f_Help = nullptr;

namespace {

constexpr auto kNamedDestination = QLatin1String("nameddest=");

std::optional<HelpDestination> findIn(QPdfBookmarkModel& outline, const QModelIndex& parent, const QString& name) {
    for (int row = 0; row < outline.rowCount(parent); ++row) {
        const QModelIndex entry = outline.index(row, 0, parent);
        if (outline.data(entry, int(QPdfBookmarkModel::Role::Title)).toString().trimmed().compare(
                name, Qt::CaseInsensitive) == 0)
            return HelpDestination{outline.data(entry, int(QPdfBookmarkModel::Role::Page)).toInt(),
                                   outline.data(entry, int(QPdfBookmarkModel::Role::Location)).toPointF()};
        if (auto found = findIn(outline, entry, name))
            return found;
    }
    return std::nullopt;
}

QString loadErrorText(QPdfDocument::Error error) {
    switch (error) {
    case QPdfDocument::Error::FileNotFound: return QStringLiteral("the file was not found");
    case QPdfDocument::Error::InvalidFileFormat: return QStringLiteral("the file is not a PDF document");
    case QPdfDocument::Error::IncorrectPassword:
    case QPdfDocument::Error::UnsupportedSecurityScheme: return QStringLiteral("the document is protected");
    default: return QStringLiteral("the document could not be read");
    }
}

} // namespace

std::optional<HelpDestination> FindOutlineDestination(QPdfBookmarkModel& outline, const QString& name) {
    if (name.trimmed().isEmpty())
        return std::nullopt;
    return findIn(outline, QModelIndex(), name.trimmed());
}

QString HelpAddress(const QString& destination) {
    return destination.isEmpty() ? HelpFile : HelpFile + QLatin1Char('#') + kNamedDestination + destination;
}

HelpTarget ParseHelpAddress(const QString& address) {
    const qsizetype hash = address.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return {address, {}};
    const QString fragment = address.mid(hash + 1);
    return {address.left(hash),
            fragment.startsWith(kNamedDestination, Qt::CaseInsensitive) ? fragment.mid(kNamedDestination.size())
                                                                         : QString()};
}

Tf_Help::Tf_Help(QWidget* parent)
    : QWidget(parent, Qt::Window), Document(new QPdfDocument(this)), Outline(new QPdfBookmarkModel(this)),
      PdfView1(new QPdfView(this)) {
    setObjectName(QStringLiteral("f_Help"));
    platform::ui::setTag(this, 4138);
    setWindowTitle(QStringLiteral("Help"));
    // A page's width at a height that a screen of 1024 x 768 holds with its
    // title bar; made smaller still where the screen is.
    resize(820, 680);
    Outline->setDocument(Document);
    PdfView1->setObjectName(QStringLiteral("PdfView1"));
    PdfView1->setDocument(Document);
    PdfView1->setPageMode(QPdfView::PageMode::MultiPage);
    PdfView1->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PdfView1);

    if (IsMiddleEastLocale())
        SetRightToLeftWindowStyle(this);
    m_mirrored = false;
    TranslateForm(this);
    // The caption's text is a button text with its access key.
    setWindowTitle(windowTitle().remove(QLatin1Char('&')));
}

Tf_Help::~Tf_Help() {
    if (f_Help == this)
        f_Help = nullptr;
}

bool Tf_Help::Navigate(const QString& address) {
    const HelpTarget target = ParseHelpAddress(address);
    const QFileInfo file(target.file);
    if (target.file.isEmpty() || !file.isFile()) {
        unload();
        Dialogs::warning(GetText(540450, QStringLiteral("The help file %1 was not found.")).arg(target.file));
        return false;
    }
    const QString path = file.absoluteFilePath();
    if (path != m_loadedFile || Document->status() != QPdfDocument::Status::Ready) {
        unload();
        QFile data(path);
        if (data.open(QIODevice::ReadOnly))
            m_fileData = data.readAll();
        if (const auto error = Document->load(path); error != QPdfDocument::Error::None) {
            unload();
            Dialogs::warning(
                GetText(540451, QStringLiteral("The help file %1 could not be opened: %2.")).arg(path, loadErrorText(error)));
            return false;
        }
        m_loadedFile = path;
    }
    auto place = FindNamedDestination(m_fileData, target.destination);
    if (!place)
        place = FindOutlineDestination(*Outline, target.destination);
    if (place && (place->page < 0 || place->page >= Document->pageCount()))
        place.reset();
    goTo(place.value_or(HelpDestination{}));
    return true;
}

void Tf_Help::goTo(const HelpDestination& place) {
    // The view scrolls to a page only once it is laid out on the screen.
    if (isVisible()) {
        m_pendingPlace.reset();
        PdfView1->pageNavigator()->jump(place.page, place.location, 0);
        scrollToLine(place);
        // At the first showing the view takes its size and its scrolling
        // range after this event: the line is scrolled to once more then.
        QTimer::singleShot(0, this, [this, place] {
            if (!m_pendingPlace && Document->status() == QPdfDocument::Status::Ready)
                scrollToLine(place);
        });
    } else {
        m_pendingPlace = place;
    }
}

double Tf_Help::pixelsPerPoint(int page) const {
    const QSizeF points = Document->pagePointSize(page);
    if (points.width() <= 0)
        return 0;
    const QScreen* screen = PdfView1->screen() ? PdfView1->screen() : QGuiApplication::primaryScreen();
    const double resolution = screen ? screen->logicalDotsPerInch() / 72.0 : 1.0;
    if (PdfView1->zoomMode() != QPdfView::ZoomMode::FitToWidth)
        return resolution * PdfView1->zoomFactor();
    const QMargins margins = PdfView1->documentMargins();
    return double(PdfView1->viewport()->width() - margins.left() - margins.right()) / points.width();
}

int Tf_Help::pageTop(int page) const {
    // The view stacks the pages, each as wide as the view, with its margin
    // above the first and its spacing between them.
    int top = PdfView1->documentMargins().top();
    for (int p = 0; p < page && p < Document->pageCount(); ++p)
        top += qRound(Document->pagePointSize(p).height() * pixelsPerPoint(p)) + PdfView1->pageSpacing();
    return top;
}

void Tf_Help::scrollToLine(const HelpDestination& place) {
    // The view goes to the top of the destination's page; the destination is
    // a line within it (a chapter's heading), which comes to the top of the
    // view, not the end of the chapter before it on that page.
    const int y = pageTop(place.page) + qRound(place.location.y() * pixelsPerPoint(place.page));
    PdfView1->verticalScrollBar()->setValue(y);
}

double Tf_Help::ShownPoint(int page) const {
    if (m_loadedFile.isEmpty() || page < 0 || page >= Document->pageCount())
        return -1;
    const double scale = pixelsPerPoint(page);
    return scale > 0 ? (PdfView1->verticalScrollBar()->value() - pageTop(page)) / scale : -1;
}

void Tf_Help::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (m_pendingPlace)
        showErrorsOf([this] { goTo(*m_pendingPlace); });
}

int Tf_Help::CurrentPage() const {
    if (m_loadedFile.isEmpty())
        return -1;
    return m_pendingPlace ? m_pendingPlace->page : PdfView1->pageNavigator()->currentPage();
}

void Tf_Help::unload() {
    Document->close();
    PdfView1->pageNavigator()->clear();
    m_pendingPlace.reset();
    m_loadedFile.clear();
    m_fileData.clear();
}

bool Tf_Help::event(QEvent* e) {
    MirrorAtFirstActivation(this, e, m_mirrored);
    return QWidget::event(e);
}

void Tf_Help::closeEvent(QCloseEvent* e) {
    unload();
    QWidget::closeEvent(e);
}

bool ShowHelp(const QString& destination) {
    if (!f_Help) {
        f_Help = new Tf_Help();
        // Released with the application's end like the windows made at start.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, guarded([] { delete f_Help; }));
    }
    if (!f_Help->Navigate(HelpAddress(destination)))
        return false;
    // A modal dialog blocks every window that is not its own; the viewer
    // then opens modal above it and hands the input back when it closes.
    const Qt::WindowModality modality = QApplication::activeModalWidget() &&
                                                QApplication::activeModalWidget() != f_Help
                                            ? Qt::ApplicationModal
                                            : Qt::NonModal;
    if (f_Help->windowModality() != modality) {
        f_Help->hide();
        f_Help->setWindowModality(modality);
    }
    if (!f_Help->isVisible())
        platform::ui::keepOnScreen(f_Help, QApplication::activeWindow());
    f_Help->show();
    f_Help->raise();
    f_Help->activateWindow();
    return true;
}

} // namespace ossira5
