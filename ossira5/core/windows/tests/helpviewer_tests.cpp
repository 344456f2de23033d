// The help viewer on small PDF files written by the test.
#include "core/dm.h"
#include "core/helpdestinations.h"
#include "core/windows/helpviewer.h"
#include "helpviewer_pdf.h"
#include "help/helpfile.h"
#include "ui/tests/screenshots.h"
#include "core/tests/languagetestfiles.h"

#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QPdfDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ossira5;
using helptest::OutlineEntry;
using helptest::NamedDest;
using helptest::PdfBuilder;
using helptest::PdfLayout;
using platform::ui::ScriptedDialogs;

namespace {

// These tests run the viewer on small PDF files and check which page, point and message it ends up
// with. Each test gets a temporary folder with a fresh five-page guide and points the global
// HelpFile at it; ShowHelp then works through the global viewer f_Help, while some tests drive a
// Tf_Help of their own with Navigate. Both globals outlive a test, so TearDown deletes the viewer
// and puts the old path back.
class HelpViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // Kept before the next line overwrites the global, so that TearDown can restore it.
        previousHelpFile = HelpFile;
        HelpFile = folder.filePath("Ossira5Help.pdf");
        // Five pages; the outline holds destination names at every level.
        ASSERT_TRUE(PdfBuilder::write(HelpFile, 5,
                                      {{"Main", 0, {}},
                                       {"Settings", 1, {{"SettingReports", 2, {}}, {"SettingConfig", 3, {}}}},
                                       {"Passwords", 4, {}}}));
    }
    void TearDown() override {
        // The viewer goes while the folder still exists: the fixture's members, and with them the
        // temporary files, are destroyed only after TearDown.
        delete f_Help;
        HelpFile = previousHelpFile;
    }

    QTemporaryDir folder;
    QString previousHelpFile;
};

// Building and parsing an address is plain text work, so the paths here need not exist on the
// disk.
TEST(HelpAddressTest, TheAddressNamesTheHelpFileAndTheDestination) {
    // There is no fixture to restore the global. Only EXPECTs stand before the restoring line, so
    // a failed comparison still reaches it.
    const QString previous = HelpFile;
    HelpFile = "/data/Ossira5Help.pdf";
    EXPECT_EQ(HelpAddress("Export"), "/data/Ossira5Help.pdf#nameddest=Export");
    // An empty destination gives the bare path, without a dangling "#nameddest=".
    EXPECT_EQ(HelpAddress(""), "/data/Ossira5Help.pdf");
    HelpFile = previous;

    // Whatever follows the "#" is cut from the file name, but only "nameddest=" yields a
    // destination: "#page=3" leaves the path and an empty destination.
    const struct {
        const char* address;
        const char* file;
        const char* destination;
    } cases[] = {
        {"/d/Ossira5Help.pdf#nameddest=Main", "/d/Ossira5Help.pdf", "Main"},
        {"/d/Ossira5Help.pdf", "/d/Ossira5Help.pdf", ""},
        {"/d/Ossira5Help.pdf#page=3", "/d/Ossira5Help.pdf", ""},
        {"/d/Ossira5Help.pdf#nameddest=", "/d/Ossira5Help.pdf", ""},
        {"#nameddest=Main", "", "Main"}, // no help file set yet
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const HelpTarget t = ParseHelpAddress(c.address);
        EXPECT_EQ(t.file, c.file);
        EXPECT_EQ(t.destination, c.destination);
    }
}

// The fixture's guide has an outline but no named destinations, so these places are found by
// outline title, at both levels and in any letter case: "settingreports" reaches "SettingReports"
// on page 2.
TEST_F(HelpViewerTest, GoesToTheNamedPlace) {
    const struct {
        const char* destination;
        int page;
    } cases[] = {{"Passwords", 4}, {"SettingConfig", 3}, {"settingreports", 2}, {"Main", 0},
                 {"Statistics", 0}, // not in the document: the first page
                 {"", 0}};
    // Collects the messages that would otherwise appear on the screen. It has to exist before the
    // viewer is used, so that the check at the end covers every step.
    ScriptedDialogs dialogs;
    Tf_Help viewer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        // The page the viewer was at before does not carry over.
        ASSERT_TRUE(viewer.Navigate(HelpFile + "#nameddest=Passwords"));
        // Coming from page 4 each time gives the zeros a meaning: "Statistics" follows "Main", and
        // without the detour a call that did nothing would also leave the viewer on page 0.
        ASSERT_TRUE(viewer.Navigate(HelpAddress(c.destination)));
        EXPECT_EQ(viewer.CurrentPage(), c.page);
        EXPECT_EQ(viewer.Document->pageCount(), 5);
    }
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

TEST_F(HelpViewerTest, AChapterStartingWithinAPageIsShownFromItsHeading) {
    // Chapters that begin part-way down their pages (pages of 400 points):
    // the view's top edge stands at the chapter's line, not at the top of
    // the page, where the end of the chapter before is.
    PdfLayout layout;
    // Page 5 holds no chapter. It leaves a full page below the last destination, so that the view
    // has room to scroll its top edge down to it.
    layout.pages = 6;
    // The last number counts from the bottom of the page, the expected values below from its top:
    // "Medians" at 250 on a page of 400 points is 400 - 250 = 150 points down.
    layout.dests = {{"Medians", 2, 0, 250}, {"Statistics", 4, 0, 100}, {"Export", 1, 0, 400}};
    ASSERT_TRUE(PdfBuilder::write(HelpFile, layout));
    ScriptedDialogs dialogs;
    const struct {
        const char* destination;
        int page;
        double below; // points below the page's top
    } cases[] = {{"Statistics", 4, 300}, {"Medians", 2, 150}, {"Export", 1, 0}};
    // The first round builds a new viewer for every chapter, the second moves one that is already
    // open. The position has to come out the same both ways.
    for (const bool shownBefore : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.destination) + (shownBefore ? ", viewer open" : ", first showing"));
            // Forces ShowHelp to create the viewer again, so that the jump happens together with
            // the first layout of the window.
            if (!shownBefore)
                delete f_Help;
            ASSERT_TRUE(ShowHelp(c.destination));
            // Layout and scrolling may still wait in the event queue; the position is read only
            // after they have run.
            QApplication::processEvents();
            EXPECT_NEAR(f_Help->ShownPoint(c.page), c.below, 2.0);
        }
    }
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

// The guide the program ships: the Help button of every window shows its
// chapter's heading at the top of the view.
TEST_F(HelpViewerTest, TheShippedGuideOpensEachWindowsChapterAtItsHeading) {
    QFile shipped(BuiltInHelpFile());
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray guide = shipped.readAll();
    // The shipped guide replaces the fixture's five-page file under the same path, so ShowHelp
    // needs no other setting.
    QFile copy(HelpFile);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(copy.write(guide), guide.size());
    // QFile buffers its writes. Closing puts the last bytes on the disk before the viewer opens
    // the file.
    copy.close();
    ScriptedDialogs dialogs;
    for (const char* chapter : {"Statistics", "Medians", "Weightregression", "SettingConfig", "Export", "Passwords",
                                "gestationage", "List", "Backup", "Import", "ReportHistory", "Details"}) {
        SCOPED_TRACE(chapter);
        // The expected place is read from the same bytes the viewer gets, so the test keeps no
        // page numbers and survives a new edition of the guide. A chapter name missing from the
        // guide stops the test at the next line.
        const auto place = FindNamedDestination(guide, QLatin1String(chapter));
        ASSERT_TRUE(place.has_value());
        ASSERT_TRUE(ShowHelp(QLatin1String(chapter)));
        QApplication::processEvents();
        EXPECT_NEAR(f_Help->ShownPoint(place->page), place->location.y(), 2.0);
        if (QLatin1String(chapter) == QLatin1String("Statistics")) {
            // The picture is a by-product: with no screenshot path set, the block is skipped and
            // the checks are the same.
            if (const QString path = platform::ui::test::screenshotPath(QStringLiteral("help-statistics-chapter.png"));
                !path.isEmpty()) {
                // The view renders its pages in the background.
                QElapsedTimer rendering;
                rendering.start();
                // Runs the event loop for two full seconds, in slices of up to 50 ms. A plain
                // sleep would keep finished pages from being delivered to the view.
                while (rendering.elapsed() < 2000)
                    QApplication::processEvents(QEventLoop::AllEvents, 50);
                f_Help->grab().save(path);
            }
        }
    }
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

// A file that is absent, one that is no PDF and a path that was never set each give one message,
// and the window stays hidden.
TEST_F(HelpViewerTest, AMissingOrBrokenHelpFileIsAClearMessage) {
    const QString missing = folder.filePath("nowhere/Ossira5Help.pdf");
    const QString broken = folder.filePath("broken.pdf");
    {
        // The block ends the life of the QFile, which flushes and closes it before the viewer
        // tries to read the text.
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not a PDF document");
    }
    const struct {
        QString file;
        const char* says;
    } cases[] = {{missing, "was not found"}, {broken, "could not be opened"}, {QString(), "was not found"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        // A new recorder for each case, so that the count of one below belongs to this case alone.
        ScriptedDialogs dialogs;
        HelpFile = c.file;
        EXPECT_FALSE(ShowHelp("Passwords"));
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_TRUE(dialogs.texts().front().contains(c.says)) << dialogs.texts().front().toStdString();
        EXPECT_TRUE(dialogs.texts().front().contains(c.file)) << dialogs.texts().front().toStdString();
        // The viewer object exists even after a failure; it is only not shown, and it reports page
        // -1 because no document is loaded.
        ASSERT_TRUE(f_Help);
        EXPECT_FALSE(f_Help->isVisible());
        EXPECT_EQ(f_Help->CurrentPage(), -1);
    }
}

// Hiding and closing differ: a hidden viewer keeps its document and page, a closed one unloads the
// document and forgets the file name.
TEST_F(HelpViewerTest, HidingKeepsThePageAndClosingReleasesTheDocument) {
    ScriptedDialogs dialogs;
    ASSERT_TRUE(ShowHelp("SettingConfig"));
    ASSERT_TRUE(f_Help);
    EXPECT_TRUE(f_Help->isVisible());
    EXPECT_FALSE(f_Help->isModal());
    f_Help->hide();
    EXPECT_EQ(f_Help->CurrentPage(), 3);
    EXPECT_EQ(f_Help->Document->status(), QPdfDocument::Status::Ready);
    f_Help->show();
    f_Help->close();
    EXPECT_EQ(f_Help->Document->status(), QPdfDocument::Status::Null);
    EXPECT_EQ(f_Help->LoadedFile(), QString());
    // The file is free again: a new help file can take its place.
    ASSERT_TRUE(QFile::remove(HelpFile));
    // "Passwords" now lies on page 1 instead of 4, so the page number tells whether the new file
    // was read or an old document was still in use.
    ASSERT_TRUE(PdfBuilder::write(HelpFile, 2, {{"Passwords", 1, {}}}));
    ASSERT_TRUE(ShowHelp("Passwords"));
    EXPECT_EQ(f_Help->CurrentPage(), 1);
}

TEST_F(HelpViewerTest, OverAModalDialogTheViewerTakesTheInput) {
    ScriptedDialogs dialogs;
    QDialog modal;
    // Shown with show() and not exec(), which would block here. The dialog is still modal for the
    // whole application.
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &modal);
    ASSERT_TRUE(ShowHelp("Passwords"));
    // Qt withholds input from windows behind an application-modal dialog, so the viewer has to be
    // modal itself to be usable above one.
    EXPECT_TRUE(f_Help->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), f_Help);
    f_Help->close();
    modal.close();
    // Without a modal dialog it is an ordinary window again.
    ASSERT_TRUE(ShowHelp("Main"));
    // The modality is chosen at each showing and does not stick from the time before.
    EXPECT_FALSE(f_Help->isModal());
}

// The same four destinations are written in three forms and must be found alike. The search
// compares names exactly, unlike the viewer's search by outline title, so "passwords" finds
// nothing.
TEST(NamedDestinationTest, FindsTheNamesOfTheCatalogueAndOfTheNameTree) {
    const struct {
        const char* form;
        PdfLayout::DestsIn in;
        bool utf16;
    } forms[] = {
        {"name tree", PdfLayout::DestsIn::NameTree, false},
        {"name tree, UTF-16 names", PdfLayout::DestsIn::NameTree, true},
        {"catalogue dictionary", PdfLayout::DestsIn::CatalogDictionary, false},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.form);
        PdfLayout layout;
        layout.pages = 5;
        // Four names fill both leaves of the name tree, two in each, so finding "Export" needs the
        // second leaf. Points turn from bottom-based to top-based: 300 becomes y = 100, 100
        // becomes y = 300, and the default 400 becomes 0.
        layout.dests = {{"Main", 0}, {"Passwords", 2, 20, 300}, {"Export", 3}, {"gestationage", 4, 0, 100}};
        layout.destsIn = f.in;
        layout.utf16Names = f.utf16;
        const QByteArray pdf = PdfBuilder::build(layout);
        const struct {
            const char* name;
            int page; // -1: not found
            QPointF at;
        } cases[] = {{"Main", 0, {0, 0}},         {"Passwords", 2, {20, 100}}, {"passwords", -1, {}},
                     {"Export", 3, {0, 0}},       {"gestationage", 4, {0, 300}},
                     {"Statistics", -1, {}},      {"", -1, {}}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const auto found = FindNamedDestination(pdf, c.name);
            // Has to be an ASSERT, which ends the test before a wrong result is examined further.
            ASSERT_EQ(found.has_value(), c.page >= 0);
            if (found) {
                EXPECT_EQ(found->page, c.page);
                EXPECT_EQ(found->location, c.at);
            }
        }
    }
}

// The search must come back empty-handed from each of these files; a crash or an endless loop on
// one of them would fail the test as well.
TEST(NamedDestinationTest, ADamagedFileGivesNoDestination) {
    PdfLayout layout;
    layout.pages = 2;
    layout.dests = {{"Main", 1}};
    const QByteArray good = PdfBuilder::build(layout);
    // Object 1 is written first, so the cut file is only the header line. The 200000 brackets
    // would exhaust the stack of a parser that recurses without a limit, and the self-references
    // would trap one that follows them blindly. In the page tree case "Main" exists, but leads to
    // a tree node and not to a page.
    const struct {
        const char* what;
        QByteArray pdf;
    } cases[] = {
        {"empty", QByteArray()},
        {"not a PDF", "Main Passwords 1 0 obj << >> endobj"},
        {"header only", "%PDF-1.4\n"},
        {"cut before the catalogue", good.left(good.indexOf("1 0 obj"))},
        {"deep nesting", "%PDF-1.4\n1 0 obj\n" + QByteArray(200000, '[') + "\nendobj\n"},
        {"reference cycle", "%PDF-1.4\n1 0 obj << /Type /Catalog /Names 1 0 R /Dests 2 0 R >> endobj\n"
                            "2 0 obj 2 0 R endobj\ntrailer << /Root 1 0 R >>\n"},
        {"name tree that holds itself", "%PDF-1.4\n1 0 obj << /Names << /Dests 3 0 R >> >> endobj\n"
                                        "3 0 obj << /Kids [3 0 R 3 0 R] >> endobj\ntrailer << /Root 1 0 R >>\n"},
        {"page tree that holds itself", "%PDF-1.4\n1 0 obj << /Pages 2 0 R /Dests << /Main [2 0 R /Fit] >> >> endobj\n"
                                        "2 0 obj << /Type /Pages /Kids [2 0 R] >> endobj\ntrailer << /Root 1 0 R >>\n"},
        {"stream longer than the file", "%PDF-1.4\n1 0 obj << /Type /ObjStm /N 5 /First 10 /Filter /FlateDecode "
                                        "/Length 99999999 >>\nstream\nxx\nendstream\nendobj\n"},
        {"broken compressed data", "%PDF-1.4\n1 0 obj << /Type /ObjStm /N 1 /First 4 /Filter /FlateDecode /Length 4 >>"
                                   "\nstream\nabcd\nendstream\nendobj\ntrailer << /Root 1 0 R >>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(FindNamedDestination(c.pdf, "Main"));
    }
}

// "Passwords" is an outline title on page 1 and a named destination on page 3, and page 3 wins.
// "Export" exists only in the outline, which still serves as the fallback.
TEST_F(HelpViewerTest, ANamedDestinationGoesBeforeAnOutlineTitle) {
    PdfLayout layout;
    layout.pages = 4;
    layout.outline = {{"Passwords", 1, {}}, {"Export", 2, {}}};
    layout.dests = {{"Passwords", 3}};
    ASSERT_TRUE(PdfBuilder::write(HelpFile, layout));
    ScriptedDialogs dialogs;
    Tf_Help viewer;
    ASSERT_TRUE(viewer.Navigate(HelpAddress("Passwords")));
    EXPECT_EQ(viewer.CurrentPage(), 3);
    ASSERT_TRUE(viewer.Navigate(HelpAddress("Export")));
    EXPECT_EQ(viewer.CurrentPage(), 2);
}

// The number 4138 ties the two files together: the first lists it as an id, the second gives its
// German text "&Hilfe". In the caption the "&" would be shown literally, so it has to go.
TEST(HelpWindowTest, TheTranslatedCaptionLosesTheAccessKeyOfTheButtonText) {
    languagetest::ProgramFolder folder;
    folder.writeLangFile("textids.txt", "4138\n");
    folder.writeLangFile("deu.txt", "4138=&Hilfe\n");
    LoadLanguageIds();
    ASSERT_TRUE(LoadLanguageLibrary("deu"));
    // Created after the language is loaded, so that the caption is built from the translated text.
    Tf_Help viewer;
    EXPECT_EQ(viewer.windowTitle(), "Hilfe");
}

} // namespace
