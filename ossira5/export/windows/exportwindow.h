#pragma once
// The export window: the columns of the six record tables ticked in six
// lists, a date range on one of five date columns, a prepared query that
// joins the record tables shown in a grid, and the chosen rows written to a
// spreadsheet, statistics, word-processor, database or text file.
#include "export/exportcolumns.h"

#include <QDialog>
#include <QVariantMap>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QWidget;

namespace platform::db {
class DataSource;
class Query;
class Table;
} // namespace platform::db
namespace platform::ui {
class DBGrid;
}

namespace ossira5 {

class TDM;

class Tf_export : public QDialog {
public:
    explicit Tf_export(TDM& dm, QWidget* parent = nullptr);
    ~Tf_export() override;

    QTabWidget* PageControl1;
    QWidget* TabSheet2; // Settings
    QWidget* TabSheet3; // Columns
    QWidget* TabSheet9; // Grid
    QLineEdit* Edit3;   // export file name
    QComboBox* ComboBox1; // export format
    QComboBox* DateCombo;
    QLineEdit* Edit1; // from-date
    QLineEdit* Edit2; // to-date
    QTabWidget* PageControl2;
    std::array<QListWidget*, kExportLists> CheckListBox;
    platform::ui::DBGrid* DBGrid1;
    QPushButton* Button1; // Prepare
    QPushButton* Button2; // Export
    QCheckBox* CheckBox1; // Select All
    QPushButton* BitBtn1; // Close
    QPushButton* BitBtn3; // Help

    platform::db::Query& AdsQuery1;

    void FormCreate();
    void FormActivate();
    void Button1Click();
    void Button2Click();
    void CheckBox1Click();
    void DBGrid1TitleClick(int column);
    void DBGrid1DblClick(int row);
    void Edit1Exit();
    void Edit2Exit();
    void TabSheet2Enter();
    void PageControl1Change(int index);
    void BitBtn3Click();

    void PrepareExport();
    void SelectAllRows();

    // The folder dialog (start folder in, chosen folder out; empty when
    // cancelled) and the opening of the written file; tests replace them.
    static std::function<QString(QWidget* parent, const QString& start)> ChooseFolder;
    static std::function<void(const QString& file)> OpenFile;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    void FormClose();
    void dateExit(QLineEdit* edit);
    void resetGridColumns();
    void openQuery();
    bool allRowsSelected() const;
    void selectLines(int first, int last);

    TDM& m_dm;
    std::unique_ptr<platform::db::DataSource> m_source;
    std::unique_ptr<platform::db::Table> m_tblStatParams;
    TExportLists m_lists;               // the items of the six lists (their ids in item order)
    QStringList m_titles;               // the column titles of the last preparation
    std::optional<QString> m_sqlCopy;   // the prepared statement, for sorting
    QVariantMap m_params;               // its date parameters
    QString m_fromText, m_toText;       // the dates when the settings tab was entered
    bool m_settingsVisited = false;
    int m_anchor = -1;                  // the first line of a double-click range
    bool m_allSelected = false;         // Select All in force: every row, also those not read yet
    bool m_selecting = false;
    bool m_inDateExit = false;
    bool m_mirrored = false;
};

extern Tf_export* f_export;

// Shows the export window modally (made on first use) and returns its result.
int ShowExportDialog();

} // namespace ossira5
