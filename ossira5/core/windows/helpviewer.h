#pragma once
// The help viewer: shows the program's PDF help at a named place. The help
// buttons of the windows call ShowHelp with their destination name.
#include "core/helpdestinations.h"

#include <QString>
#include <QWidget>
#include <optional>

class QPdfBookmarkModel;
class QPdfDocument;
class QPdfView;

namespace ossira5 {

// The place of a destination name in a loaded document's outline: the entry
// whose title is the name (without regard to case, the first one in outline
// order). Empty when the outline has none.
std::optional<HelpDestination> FindOutlineDestination(QPdfBookmarkModel& outline, const QString& name);

// The address of a place in the help file: HelpFile, then "#nameddest=" and
// the name; HelpFile alone when the name is empty.
QString HelpAddress(const QString& destination);

// The file and the destination name of an address "file#nameddest=Name"
// (other fragments name no destination).
struct HelpTarget {
    QString file;
    QString destination;
};
HelpTarget ParseHelpAddress(const QString& address);

class Tf_Help : public QWidget {
public:
    explicit Tf_Help(QWidget* parent = nullptr);
    ~Tf_Help() override;

    QPdfDocument* Document;
    QPdfBookmarkModel* Outline;
    QPdfView* PdfView1;

    // Loads the file of the address (unless it is the one shown) and goes to
    // its destination: the named destination of the document, else the
    // outline entry of that title; a destination the document lacks shows
    // the first page. A file that is missing or cannot be read is reported with a
    // message that names it, and the window shows nothing: false.
    bool Navigate(const QString& address);
    // The page the view is at, or goes to when it is shown (from 0); -1 when
    // no document is loaded.
    int CurrentPage() const;
    // How far below the top of page `page` (from 0) the view's top edge
    // stands, in points; -1 when no document is shown.
    double ShownPoint(int page) const;
    // The file shown; empty when none.
    QString LoadedFile() const { return m_loadedFile; }

protected:
    bool event(QEvent* e) override;
    // A place chosen while hidden is gone to once the view has its size.
    void showEvent(QShowEvent* e) override;
    // Closing releases the document; hiding keeps it and its page.
    void closeEvent(QCloseEvent* e) override;

private:
    void unload();
    void goTo(const HelpDestination& place);
    void scrollToLine(const HelpDestination& place);
    double pixelsPerPoint(int page) const;
    int pageTop(int page) const;
    bool m_mirrored = false;
    std::optional<HelpDestination> m_pendingPlace;
    QString m_loadedFile;
    QByteArray m_fileData; // the loaded file, for its named destinations
};

// The program's help viewer, created at start (null until then).
extern Tf_Help* f_Help;

// Shows the help at a destination (see HelpAddress) without waiting for the
// window: creates the viewer when the start-up has not. While a modal dialog
// is open the viewer opens modal above it, since it could not take input
// otherwise. False when the help file could not be shown (after the message).
bool ShowHelp(const QString& destination);

} // namespace ossira5
