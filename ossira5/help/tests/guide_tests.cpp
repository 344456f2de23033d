// The built user guide: every destination that a window of the programs
// opens is a named destination of the guide, found the way the help viewer
// finds it; the guide has its outline and page numbers, and it is the guide
// that a new database folder receives.
#include "core/helpdestinations.h"
#include "core/languagetables.h"
#include "help/helpfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <poppler-qt6.h>

#include <map>

namespace ossira5 {
namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QByteArray& builtGuide() {
    static const QByteArray guide = readAll(QStringLiteral(OSSIRA5_HELP_PDF));
    return guide;
}

// The text literals of every ShowHelp(...) call in the programs' sources
// (tests left out), with the place of their call.
std::map<QString, QString> destinationsNamedInTheCode() {
    std::map<QString, QString> found;
    const QString top = QStringLiteral(OSSIRA5_SOURCE_DIR);
    static const QRegularExpression call(QStringLiteral("\\bShowHelp\\s*\\("));
    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    for (const char* folder : {"ossira5", "Utils", "platform"}) {
        QDirIterator it(top + u'/' + QLatin1String(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QLatin1String("/tests/")))
                continue;
            const QString text = QString::fromUtf8(readAll(path));
            for (auto m = call.globalMatch(text); m.hasNext();) {
                const auto match = m.next();
                // The argument: up to the parenthesis that closes the call.
                qsizetype end = match.capturedEnd();
                for (int depth = 1; end < text.size() && depth > 0; ++end)
                    depth += text[end] == u'(' ? 1 : text[end] == u')' ? -1 : 0;
                const QString argument = text.mid(match.capturedEnd(), end - match.capturedEnd());
                for (auto l = literal.globalMatch(argument); l.hasNext();)
                    found.emplace(l.next().captured(1), QStringLiteral("%1:%2").arg(
                                      QDir(top).relativeFilePath(path),
                                      QString::number(text.left(match.capturedStart()).count(u'\n') + 1)));
            }
        }
    }
    return found;
}

TEST(UserGuideTest, EveryDestinationThatTheCodeNamesIsInTheGuide) {
    ASSERT_FALSE(builtGuide().isEmpty()) << "the built guide " OSSIRA5_HELP_PDF " cannot be read";
    const auto named = destinationsNamedInTheCode();
    // The scan sees the Help buttons of the windows there are.
    for (const char* known : {"List", "Main", "Details", "gestationage", "Passwords"})
        EXPECT_TRUE(named.count(QString::fromLatin1(known))) << known << " was not found in the sources";
    for (const auto& [destination, place] : named) {
        SCOPED_TRACE(place.toStdString());
        EXPECT_TRUE(FindNamedDestination(builtGuide(), destination))
            << "the guide has no chapter for the destination \"" << destination.toStdString() << "\"";
    }
}

TEST(UserGuideTest, HasTheDestinationsOfTheWindowsStillToCome) {
    const char* destinations[] = {"List",           "Main",           "Details",
                                  "Export",         "SettingReports", "SettingConfig",
                                  "SettingMiscellaneous", "SettingProtocols", "ReferringPhysician",
                                  "Medians",        "Weightregression", "Statistics",
                                  "gestationage",   "Passwords",      "ReferringDoctorsDesign"};
    const std::unique_ptr<Poppler::Document> guide = Poppler::Document::loadFromData(builtGuide());
    ASSERT_TRUE(guide);
    for (const char* name : destinations) {
        SCOPED_TRACE(name);
        const auto place = FindNamedDestination(builtGuide(), QString::fromLatin1(name));
        ASSERT_TRUE(place);
        EXPECT_GE(place->page, 0);
        EXPECT_LT(place->page, guide->numPages());
    }
}

TEST(UserGuideTest, HasAnOutlineAndPageNumbers) {
    const std::unique_ptr<Poppler::Document> guide = Poppler::Document::loadFromData(builtGuide());
    ASSERT_TRUE(guide);
    ASSERT_GE(guide->numPages(), 3);
    QStringList titles;
    for (const Poppler::OutlineItem& item : guide->outline())
        titles << item.name();
    EXPECT_TRUE(titles.contains(QStringLiteral("The patient list")));
    EXPECT_TRUE(titles.contains(QStringLiteral("What the suite does not do")));
    EXPECT_GE(titles.size(), 28);
    for (int page : {0, guide->numPages() - 1}) {
        const std::unique_ptr<Poppler::Page> p = guide->page(page);
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->text(QRectF()).contains(QStringLiteral("Page %1").arg(page + 1))) << "page " << page + 1;
    }
}

// The chapters of the guide's source: destination, title and the lines of
// its body up to the next chapter.
struct SourceChapter {
    QString destination, title;
    QStringList body;
};

std::vector<SourceChapter> chaptersOfTheSource() {
    std::vector<SourceChapter> chapters;
    static const QRegularExpression heading(QStringLiteral("^\\.Chapter +(\\S+) +\"([^\"]+)\""));
    const QStringList lines = QString::fromUtf8(readAll(QStringLiteral(OSSIRA5_HELP_SOURCE))).split(u'\n');
    for (const QString& line : lines) {
        if (const auto m = heading.match(line); m.hasMatch())
            chapters.push_back({m.captured(1), m.captured(2), {}});
        else if (!chapters.empty())
            chapters.back().body << line;
    }
    return chapters;
}

// The words of a chapter's body that a reader sees: text lines, not requests
// or comments.
int wordsOf(const QStringList& body) {
    int words = 0;
    for (const QString& line : body)
        if (!line.startsWith(u'.') && !line.startsWith(QLatin1String("\\\"")))
            words += line.split(u' ', Qt::SkipEmptyParts).size();
    return words;
}

TEST(UserGuideTest, EveryChapterHasItsOwnDestinationATextAndItsWindowsPicture) {
    const auto chapters = chaptersOfTheSource();
    ASSERT_GE(chapters.size(), 28u);
    const auto named = destinationsNamedInTheCode();
    std::map<QString, int> seen;
    for (const SourceChapter& c : chapters) {
        SCOPED_TRACE(c.destination.toStdString());
        EXPECT_EQ(++seen[c.destination], 1) << "the destination is written twice";
        EXPECT_GE(wordsOf(c.body), 40) << "the chapter \"" << c.title.toStdString() << "\" is hardly more than its heading";
        EXPECT_TRUE(FindNamedDestination(builtGuide(), c.destination)) << "not in the built guide";
        // A chapter that a window opens shows that window.
        if (named.count(c.destination)) {
            EXPECT_TRUE(c.body.filter(QRegularExpression(QStringLiteral("^\\.Picture "))).size() > 0)
                << "the chapter of a window has no picture of it";
        }
    }
    // The contents are made from the chapters: no destination is named in a
    // second place of the source.
    const QString source = QString::fromUtf8(readAll(QStringLiteral(OSSIRA5_HELP_SOURCE)));
    for (const SourceChapter& c : chapters)
        EXPECT_FALSE(source.contains(QStringLiteral(".Entry %1 ").arg(c.destination))) << c.destination.toStdString();
}

TEST(UserGuideTest, EveryPictureIsInTheBuiltGuide) {
    const std::unique_ptr<Poppler::Document> guide = Poppler::Document::loadFromData(builtGuide());
    ASSERT_TRUE(guide);
    int pictures = 0;
    for (const SourceChapter& c : chaptersOfTheSource())
        pictures += c.body.filter(QRegularExpression(QStringLiteral("^\\.Picture "))).size();
    // Each picture is an image object of its own in the file.
    EXPECT_GE(builtGuide().count("/Subtype /Image"), pictures);
    EXPECT_GE(pictures, 25);
}

TEST(UserGuideTest, ANewDataFolderReceivesTheBuiltGuideAndKeepsAGuideItHas) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    ASSERT_TRUE(InstallHelpFile(dir.path(), &error)) << error.toStdString();
    EXPECT_EQ(readAll(dir.filePath("Ossira5Help.pdf")), builtGuide());

    // A guide already there (copied from a language folder, its name in
    // another case) stays as it is; no second file is made.
    QTemporaryDir language;
    {
        QFile own(language.filePath("ossira5help.pdf"));
        ASSERT_TRUE(own.open(QIODevice::WriteOnly));
        own.write("%PDF-1.4 the laboratory's own guide");
    }
    ASSERT_TRUE(InstallHelpFile(language.path(), &error));
    EXPECT_EQ(QDir(language.path()).entryList(QDir::Files), QStringList{"ossira5help.pdf"});
    EXPECT_EQ(readAll(language.filePath("ossira5help.pdf")), "%PDF-1.4 the laboratory's own guide");
}

TEST(UserGuideTest, AGuideThatCannotBeWrittenNamesTheOperation) {
    QTemporaryDir dir;
    const struct {
        const char* what;
        QString folder;
        QString builtIn;
    } cases[] = {
        {"no such folder", dir.filePath("missing/folder"), {}},
        {"no built-in guide", dir.path(), dir.filePath("none.pdf")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        EXPECT_FALSE(InstallHelpFile(c.folder, &error, c.builtIn));
        EXPECT_TRUE(error.startsWith(QStringLiteral("put the user guide into "))) << error.toStdString();
        EXPECT_FALSE(QFile::exists(c.folder + "/Ossira5Help.pdf"));
    }
}

} // namespace
} // namespace ossira5
