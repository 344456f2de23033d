#pragma once
// A main window on a real installation: the default database laid out in a
// temporary program folder, its design tables replaced by the rows a test
// gives, two examinations, the main data module, and the window built
// headless from that design.
#include "core/dm.h"
#include "workflow/mainform.h"

#include "db/connection.h"
#include "dbfixture.h"
#include "ui/scripteddialogs.h"

#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace ossira5::test {

using Columns = std::vector<std::pair<QString, QVariant>>;

inline constexpr int kProtocol = 40101;

class MainFormTest : public ::testing::Test {
protected:
    // On the server the installation's settings name a database of its own
    // on the test server (OSSIRA_TEST_PG), which the installation lays out;
    // without a test server the test is skipped (SetUp returns with
    // IsSkipped()).
    virtual dbtest::EngineKind engineKind() const { return dbtest::EngineKind::Local; }
    void SetUp() override;
    void TearDown() override;

    // Rows of the design tables; a Fields row is visible and of the test
    // protocol unless it says otherwise.
    void field(const Columns& columns);
    void panel(int zPanel, int sheet, const Columns& columns = {});
    void listColumn(const Columns& columns);
    void menuItem(const Columns& columns);
    // The six list columns the search combo needs first (sample date, sample
    // code, patient code, last name, first name, date of birth; last name
    // searched), each with its own translated description, and with
    // `withKeys` the hidden Pat_ID and PatPreg_ID columns after them.
    void searchListColumns(bool withKeys);
    // The last names of the list in its order.
    QStringList listLastNames();
    // The first value of a statement run with the statement passwords; null without rows.
    QVariant scalar(const QString& sql, const Columns& params = {});
    void config(const QString& section, const QString& entry, const Columns& values);
    void insert(const QString& table, const Columns& columns);
    void exec(const QString& sql, const Columns& params = {});

    // The shipped English texts (ossira5/lang) laid into the program folder
    // and loaded, as a laboratory reads the captions and messages; TearDown
    // unloads them.
    void loadShippedEnglishTexts();
    // Creates the data module and the window (shown and active).
    void build();
    // Creates the data module only (with a list column when the test gave none).
    void makeDataModule();
    // Moves the focus to the window's list tab combo, so the control that had it is left.
    void leave();
    // Gives `w` the focus (its tab sheet becomes current first).
    void enter(QWidget* w);

    template <class T>
    T* component(const QString& name) {
        auto* c = dynamic_cast<T*>(form->FindComponent(name));
        EXPECT_NE(c, nullptr) << "no component " << name.toStdString() << " of that class";
        return c;
    }

    QTemporaryDir program;
    QByteArray previousDataHome;
    std::unique_ptr<dbtest::ServerDatabase> serverDb;
    std::unique_ptr<platform::db::Connection> db;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<platform::ui::ScriptedDialogs> dialogs;
    bool listGiven = false;
    bool englishLoaded = false;
};

} // namespace ossira5::test
