// The help viewer on small PDF files written by the test.
#include "core/dm.h"
#include "core/helpdestinations.h"
#include "core/windows/helpviewer.h"
#include "helpviewer_pdf.h"
#include "core/tests/languagetestfiles.h"

#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QDialog>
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

class HelpViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        previousHelpFile = HelpFile;
        HelpFile = folder.filePath("Ossira5Help.pdf");
        // Five pages; the outline holds destination names at every level.
        ASSERT_TRUE(PdfBuilder::write(HelpFile, 5,
                                      {{"Main", 0, {}},
                                       {"Settings", 1, {{"SettingReports", 2, {}}, {"SettingConfig", 3, {}}}},
                                       {"Passwords", 4, {}}}));
    }
    void TearDown() override {
        delete f_Help;
        HelpFile = previousHelpFile;
    }

    QTemporaryDir folder;
    QString previousHelpFile;
};

TEST(HelpAddressTest, TheAddressNamesTheHelpFileAndTheDestination) {
    const QString previous = HelpFile;
    HelpFile = "/data/Ossira5Help.pdf";
    EXPECT_EQ(HelpAddress("Export"), "/data/Ossira5Help.pdf#nameddest=Export");
    EXPECT_EQ(HelpAddress(""), "/data/Ossira5Help.pdf");
    HelpFile = previous;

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

TEST_F(HelpViewerTest, GoesToTheNamedPlace) {
    const struct {
        const char* destination;
        int page;
    } cases[] = {{"Passwords", 4}, {"SettingConfig", 3}, {"settingreports", 2}, {"Main", 0},
                 {"Statistics", 0}, // not in the document: the first page
                 {"", 0}};
    ScriptedDialogs dialogs;
    Tf_Help viewer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        // The page the viewer was at before does not carry over.
        ASSERT_TRUE(viewer.Navigate(HelpFile + "#nameddest=Passwords"));
        ASSERT_TRUE(viewer.Navigate(HelpAddress(c.destination)));
        EXPECT_EQ(viewer.CurrentPage(), c.page);
        EXPECT_EQ(viewer.Document->pageCount(), 5);
    }
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

TEST_F(HelpViewerTest, AMissingOrBrokenHelpFileIsAClearMessage) {
    const QString missing = folder.filePath("nowhere/Ossira5Help.pdf");
    const QString broken = folder.filePath("broken.pdf");
    {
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
        ScriptedDialogs dialogs;
        HelpFile = c.file;
        EXPECT_FALSE(ShowHelp("Passwords"));
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_TRUE(dialogs.texts().front().contains(c.says)) << dialogs.texts().front().toStdString();
        EXPECT_TRUE(dialogs.texts().front().contains(c.file)) << dialogs.texts().front().toStdString();
        ASSERT_TRUE(f_Help);
        EXPECT_FALSE(f_Help->isVisible());
        EXPECT_EQ(f_Help->CurrentPage(), -1);
    }
}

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
    ASSERT_TRUE(PdfBuilder::write(HelpFile, 2, {{"Passwords", 1, {}}}));
    ASSERT_TRUE(ShowHelp("Passwords"));
    EXPECT_EQ(f_Help->CurrentPage(), 1);
}

TEST_F(HelpViewerTest, OverAModalDialogTheViewerTakesTheInput) {
    ScriptedDialogs dialogs;
    QDialog modal;
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &modal);
    ASSERT_TRUE(ShowHelp("Passwords"));
    EXPECT_TRUE(f_Help->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), f_Help);
    f_Help->close();
    modal.close();
    // Without a modal dialog it is an ordinary window again.
    ASSERT_TRUE(ShowHelp("Main"));
    EXPECT_FALSE(f_Help->isModal());
}

TEST(NamedDestinationTest, FindsTheNamesOfTheCatalogueAndOfTheNameTree) {
    const struct {
        const char* form;
        PdfLayout::DestsIn in;
        bool utf16;
        bool packed;
    } forms[] = {
        {"name tree", PdfLayout::DestsIn::NameTree, false, false},
        {"name tree, UTF-16 names", PdfLayout::DestsIn::NameTree, true, false},
        {"name tree in an object stream", PdfLayout::DestsIn::NameTree, false, true},
        {"catalogue dictionary", PdfLayout::DestsIn::CatalogDictionary, false, false},
        {"catalogue dictionary in an object stream", PdfLayout::DestsIn::CatalogDictionary, false, true},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.form);
        PdfLayout layout;
        layout.pages = 5;
        layout.dests = {{"Main", 0}, {"Passwords", 2, 20, 300}, {"Export", 3}, {"gestationage", 4, 0, 100}};
        layout.destsIn = f.in;
        layout.utf16Names = f.utf16;
        layout.objectStream = f.packed;
        const QByteArray pdf = PdfBuilder::build(layout);
        const struct {
            const char* name;
            int page; // -1: not found
            QPointF at;
        } cases[] = {{"Main", 0, {0, 0}},         {"Passwords", 2, {20, 100}}, {"passwords", 2, {20, 100}},
                     {"Export", 3, {0, 0}},       {"gestationage", 4, {0, 300}},
                     {"Statistics", -1, {}},      {"", -1, {}}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const auto found = FindNamedDestination(pdf, c.name);
            ASSERT_EQ(found.has_value(), c.page >= 0);
            if (found) {
                EXPECT_EQ(found->page, c.page);
                EXPECT_EQ(found->location, c.at);
            }
        }
    }
}

TEST(NamedDestinationTest, AnUpdateAppendedToTheFileReplacesTheDestinations) {
    PdfLayout layout;
    layout.pages = 3;
    layout.dests = {{"Passwords", 2}};
    layout.destsIn = PdfLayout::DestsIn::CatalogDictionary;
    QByteArray pdf = PdfBuilder::build(layout);
    // The destination dictionary is the object after the pages.
    const int dests = 4 + layout.pages;
    pdf += PdfBuilder::num(dests) + " 0 obj\n<< /Passwords [" + PdfBuilder::ref(4 + 1) +
           " /Fit] >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
    const auto found = FindNamedDestination(pdf, "Passwords");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->page, 1);
}

TEST(NamedDestinationTest, ADamagedFileGivesNoDestination) {
    PdfLayout layout;
    layout.pages = 2;
    layout.dests = {{"Main", 1}};
    const QByteArray good = PdfBuilder::build(layout);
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

TEST(HelpWindowTest, TheTranslatedCaptionLosesTheAccessKeyOfTheButtonText) {
    languagetest::ProgramFolder folder;
    folder.writeLangFile("textids.txt", "4138\n");
    folder.writeLangFile("deu.txt", "4138=&Hilfe\n");
    LoadLanguageIds();
    ASSERT_TRUE(LoadLanguageLibrary("deu"));
    Tf_Help viewer;
    EXPECT_EQ(viewer.windowTitle(), "Hilfe");
}

} // namespace
