#pragma once
// What the tests of the median and weight-regression windows share: the
// shipped English texts, and the preview answered with a PDF file read back
// as text.
#include "core/tests/installeddatabase.h"

#include "core/dm.h"
#include "core/dminit.h"
#include "core/globals.h"
#include "core/translation.h"
#include "report/output.h"
#include "report/report.h"
#include "report/tests/pdfpages.h"
#include "ui/scripteddialogs.h"

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QRandomGenerator>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace ossira5::test {

// The shipped English language files beside the program, loaded as at start.
inline void LoadEnglishTexts(const QString& programFolder) {
    const QDir lang(QStringLiteral(OSSIRA5_SOURCE_DIR "/ossira5/lang"));
    ASSERT_TRUE(QDir(programFolder).mkpath("lang"));
    for (const char* f : {"textids.txt", "eng.txt"})
        ASSERT_TRUE(QFile::copy(lang.filePath(f), QDir(programFolder).filePath(QStringLiteral("lang/") + f)));
    TdmInit init;
    ASSERT_EQ(InitLanguage(init).language, "eng");
}

// A fit window on a new installation with the English texts, the
// laboratory's administrator logged in: `addData` fills the tables before the
// data module is made, `prepare` sets what the window reads, then the window
// is made and `opened` runs.
template <class Window>
class FitWindowTest : public ::testing::Test, protected InstalledDatabase {
protected:
    void SetUp() override {
        installDatabase();
        if (IsSkipped() || HasFatalFailure())
            return;
        LoadEnglishTexts(program.path());
        if (HasFatalFailure())
            return;
        addData();
        dm = std::make_unique<TDM>();
        UserLevel = 1;
        CurrentUserName = "labadmin";
        prepare();
        window = std::make_unique<Window>(*dm);
        opened();
    }
    void TearDown() override {
        window.reset();
        dm.reset();
        uninstall();
        UserLevel = 0;
    }
    // The installation: a folder of its own, unless a test wants a server.
    virtual void installDatabase() { install(); }
    virtual void addData() {}
    virtual void prepare() {}
    virtual void opened() {}
    std::unique_ptr<TDM> dm;
    std::unique_ptr<Window> window;
    platform::ui::ScriptedDialogs dialogs;
};

// The examinations of `n` mothers with an AFP on the median
// exp(1.4 + 0.02·GA) spread by 20 %, GA 98..132 (35 days), sampled on
// 1 June 2026, of the default origin, dated by ultrasound; written by
// `exec` (the fixture's statements).
template <class Exec>
void AddAfpMeasurements(Exec&& exec, int n, int firstId = 1) {
    QRandomGenerator random(25);
    for (int i = 0; i < n; ++i) {
        const int ga = 98 + i % 35;
        const double afp = std::exp(1.4 + 0.02 * ga) * (0.8 + 0.4 * random.generateDouble());
        const int p = firstId + i, g = firstId + 1000 + i;
        exec("INSERT INTO OsPatient (Pat_ID, LastName, Race_ID) VALUES (:p, 'M', 5)", {{"p", p}});
        exec("INSERT INTO OsPatPreg (PatPreg_ID, Pat_ID, GASample, Fetuses, SampleDate, GAMethod_ID) "
             "VALUES (:g, :p, :ga, 1, :d, 4)",
             {{"g", g}, {"p", p}, {"ga", ga}, {"d", QDate(2026, 6, 1)}});
        exec("INSERT INTO OsPatMark (PatPreg_ID, Pat_ID, AFP) VALUES (:g, :p, :v)", {{"g", g}, {"p", p}, {"v", afp}});
    }
}

// The AFP MoMs of 50 mothers on 0.3 + 50 / weight, weights 50..99 kg,
// sampled a day apart from 1 March 2026; written by `exec`.
template <class Exec>
void AddWeightMeasurements(Exec&& exec) {
    for (int i = 0; i < 50; ++i) {
        const double weight = 50 + i;
        exec("INSERT INTO OsPatPreg (PatPreg_ID, Pat_ID, Weight, Fetuses, GAMethod_ID, SampleDate) "
             "VALUES (:g, :p, :w, 1, 4, :d)",
             {{"g", i + 1001}, {"p", i + 1}, {"w", weight}, {"d", QDate(2026, 3, 1).addDays(i)}});
        exec("INSERT INTO OsPatMark (PatPreg_ID, Pat_ID, AFPMoM) VALUES (:g, :p, :m)",
             {{"g", i + 1001}, {"p", i + 1}, {"m", 0.3 + 50.0 / weight}});
    }
}

// The preview answered with a PDF file.
class PdfPreview final : public platform::report::PrintDialogs {
public:
    explicit PdfPreview(QString file) : m_file(std::move(file)) { m_old = setHandler(this); }
    ~PdfPreview() override { setHandler(m_old); }
    void preview(platform::report::Report& report, QPrinter&) override {
        platform::report::printToPdf(report, m_file);
        ++previews;
    }
    bool choosePrinter(QPrinter&) override { return false; }
    int previews = 0;

private:
    QString m_file;
    PrintDialogs* m_old = nullptr;
};

// Every page's text of a PDF file, one after the other.
inline QString PdfText(const QString& file) { return platform::report::test::PdfPageTexts(file).join(QString()); }

} // namespace ossira5::test
