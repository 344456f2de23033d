#pragma once
// A main window whose patient list shows the name columns and carries the
// ids and the report count of each examination, with three examinations.
#include "mainformfixture.h"

#include "db/query.h"
#include "core/tablepasswords.h"
#include "ui/dbgrid.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QTabWidget>
#include <tuple>

namespace ossira5::test {

class ListToolsTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        if (HasFatalFailure())
            return;
        exec("INSERT INTO OsPatient (Pat_ID, LastName, FirstName, PatientCode) VALUES (3, 'Claus', 'Ida', 'P-3')");
        exec("INSERT INTO OsPatPreg (Pat_ID, PatPreg_ID, SampleDate) VALUES (3, 103, :s)", {{"s", QDate(2024, 3, 3)}});
        for (const char* child : {"OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc"})
            exec(QStringLiteral("INSERT INTO %1 (Pat_ID, PatPreg_ID) VALUES (3, 103)").arg(QLatin1String(child)));
        exec("UPDATE OsPatient SET PatientCode = 'P-' || Pat_ID");
        exec("UPDATE OsPatPreg SET ReportCount = Pat_ID - 1"); // 0, 1 and 2 printed reports
        int z = 0;
        for (const auto& [table, column, visible] :
             {std::tuple{"OsPatient", "LastName", true}, {"OsPatient", "FirstName", true},
              {"OsPatient", "PatientCode", true}, {"OsPatient", "Pat_ID", false},
              {"OsPatPreg", "PatPreg_ID", false}, {"OsPatPreg", "ReportCount", false}})
            listColumn({{"ZPatList", z++}, {"TableName", table}, {"FieldName", column}, {"Description", column},
                        {"Visible", visible}, {"SearchField", z == 1}, {"Width", 80}, {"Description_ID", 0}});
    }

    // The Pat_IDs marked Selected in the database, in id order ("1,3").
    QString markedPatients() {
        return scalar("SELECT GROUP_CONCAT(Pat_ID) FROM (SELECT Pat_ID FROM OsPatient WHERE Selected = 1 "
                      "ORDER BY Pat_ID)")
            .toString();
    }

    // The grid line of the examination of that patient; -1 when none.
    int lineOf(int patId) {
        auto& model = form->DBGrid1->datasetModel();
        for (int line = 0; line < model.rowCount(); ++line)
            if (model.fieldValueAt(line, "Pat_ID").toInt() == patId)
                return line;
        return -1;
    }
    // Chooses the lines of these patients in the grid (and no other), in this order.
    void choose(std::initializer_list<int> patIds) {
        form->DBGrid1->clearSelection();
        QItemSelectionModel* selection = form->DBGrid1->selectionModel();
        for (int id : patIds) {
            const int line = lineOf(id);
            ASSERT_GE(line, 0) << "no line of patient " << id;
            selection->select(form->DBGrid1->model()->index(line, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        QApplication::processEvents();
    }
    // The list tab with the list of all examinations.
    void showList() {
        form->PageControl1->setCurrentIndex(0);
        dm->RefreshPatientList(QStringLiteral("(None)"), {}, {}, {});
        QApplication::processEvents();
    }
};

// The same window built from its design, on the list tab with every examination.
class ShownListTest : public ListToolsTest {
protected:
    void SetUp() override {
        ListToolsTest::SetUp();
        if (HasFatalFailure())
            return;
        build();
        if (HasFatalFailure())
            return;
        showList();
    }
};

} // namespace ossira5::test
