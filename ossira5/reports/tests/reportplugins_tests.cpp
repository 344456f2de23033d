// The report plug-ins: a library built by the tests fills the labels and rich
// texts of its template block; a library of that name anywhere but in the
// program folder, a broken library and a template without the block leave
// the report as it is.
#include "reportfixture.h"

#include "report/report.h"

#include <QFileInfo>
#include <QTextDocument>

namespace ossira5::test {
namespace {

QString pluginBuildFolder() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/reportplugin");
}

// A template with the block of a plug-in: four of its labels and two of its rich texts.
QString blockTemplate(const char* variable, const char* label, const char* memo) {
    QString elements = QStringLiteral("{\"kind\":\"variable\",\"name\":\"%1\",\"rect\":[0,0,1,1]}").arg(QLatin1String(variable));
    for (int i = 1; i <= 4; ++i)
        elements += QStringLiteral(",{\"kind\":\"label\",\"name\":\"%1%2\",\"rect\":[0,%3,80,5],\"text\":\"caption %2\"}")
                        .arg(QLatin1String(label))
                        .arg(i)
                        .arg(i * 6);
    for (int i = 1; i <= 2; ++i)
        elements += QStringLiteral(",{\"kind\":\"memo\",\"name\":\"%1%2\",\"rect\":[90,%3,80,10],\"text\":\"memo %2\"}")
                        .arg(QLatin1String(memo))
                        .arg(i)
                        .arg(i * 12);
    return QStringLiteral("{\"format\":\"ossira-report\",\"version\":1,\"bands\":[{\"kind\":\"detail\",\"height\":60,"
                          "\"elements\":[%1]}]}")
        .arg(elements);
}

class ReportPluginTest : public ReportFixture {
protected:
    void SetUp() override {
        ReportFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QFileInfo::exists(pluginBuildFolder() + "/libSelvane.so")) << pluginBuildFolder().toStdString();
        addCombined(1, "Plugin");
        build();
        ASSERT_TRUE(dm->TblPatient.locate("Pat_ID", 1));
        report->DesignName = QStringLiteral("Plug-in design");
        // A library beside the working folder is not the program's.
        previousCurrent = QDir::currentPath();
        QDir::setCurrent(pluginBuildFolder());
    }
    void TearDown() override {
        QDir::setCurrent(previousCurrent);
        ReportFixture::TearDown();
    }
    void installPlugin(const char* name) {
        const QString target = QDir(program.path()).filePath(QStringLiteral("lib%1.so").arg(QLatin1String(name)));
        ASSERT_TRUE(QFile::copy(pluginBuildFolder() + QStringLiteral("/lib%1.so").arg(QLatin1String(name)), target));
    }
    QString text(const char* name) { return report->Component(QLatin1String(name))->text; }
    QString memoText(const char* name) { return report->Component(QLatin1String(name))->document().toPlainText(); }
    QString previousCurrent;
};

TEST_F(ReportPluginTest, ThePluginFillsItsBlock) {
    installPlugin("Selvane");
    report->ppReport.loadTemplate(blockTemplate("var_DLL", "lb_DLL", "Memo_DLL"));
    report->CallReportPlugin(QStringLiteral("var_DLL"), QStringLiteral("Selvane"));
    EXPECT_EQ(text("lb_DLL1"), QStringLiteral("plug-in 1/1001 Plug-in design"));
    EXPECT_FALSE(report->Component(QStringLiteral("lb_DLL2"))->visible);
    const auto* bold = report->Component(QStringLiteral("lb_DLL3"));
    EXPECT_TRUE(bold->font.bold());
    EXPECT_EQ(bold->font.family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(bold->color, QColor(255, 0, 0));
    // Labels 5 to 15 and rich texts 3 to 10 are not in the template: passed as none.
    EXPECT_EQ(text("lb_DLL4"), QStringLiteral("4 labels, 2 rich texts"));
    EXPECT_EQ(memoText("Memo_DLL1"), QStringLiteral("Laboratory note from the plug-in."));
    EXPECT_EQ(memoText("Memo_DLL2"), QStringLiteral("Bold plug-in text"));
    EXPECT_TRUE(report->Component(QStringLiteral("Memo_DLL2"))->document().toHtml().contains(QLatin1String("font-weight")));

    // The second plug-in with its own block.
    installPlugin("Selvane2");
    report->ppReport.loadTemplate(blockTemplate("var2_DLL", "lb2_DLL", "rich_DLL"));
    report->CallReportPlugin(QStringLiteral("var_DLL"), QStringLiteral("Selvane"));
    EXPECT_EQ(text("lb2_DLL1"), QStringLiteral("caption 1")) << "no var_DLL: Selvane is not called";
    report->CallReportPlugin(QStringLiteral("var2_DLL"), QStringLiteral("Selvane2"));
    EXPECT_EQ(text("lb2_DLL1"), QStringLiteral("plug-in 1/1001 Plug-in design"));
    EXPECT_EQ(memoText("rich_DLL1"), QStringLiteral("Laboratory note from the plug-in."));
}

TEST_F(ReportPluginTest, OnlyTheLibraryInTheProgramFolder) {
    // The library lies in the working folder and the build folder, not in the program folder.
    report->ppReport.loadTemplate(blockTemplate("var_DLL", "lb_DLL", "Memo_DLL"));
    report->CallReportPlugin(QStringLiteral("var_DLL"), QStringLiteral("Selvane"));
    EXPECT_EQ(text("lb_DLL1"), QStringLiteral("caption 1"));
    EXPECT_EQ(memoText("Memo_DLL1"), QStringLiteral("memo 1"));

    // A file of that name that is no library: the report goes on without it.
    QFile broken(QDir(program.path()).filePath(QStringLiteral("libSelvane.so")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a library");
    broken.close();
    report->CallReportPlugin(QStringLiteral("var_DLL"), QStringLiteral("Selvane"));
    EXPECT_EQ(text("lb_DLL1"), QStringLiteral("caption 1"));
    EXPECT_TRUE(messages.texts().isEmpty());
}

} // namespace
} // namespace ossira5::test
