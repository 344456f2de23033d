#pragma once
// The viewer of the last export: the rebuilt tables in read-only grids on
// three tabs (patients with their pregnancies and pregnancy rows, doctors,
// configuration tables).
#include "sdbexport.h"

#include "db/connection.h"
#include "db/datasource.h"
#include "db/query.h"
#include "ui/dbgrid.h"

#include <QDialog>

#include <memory>
#include <vector>

class QLabel;
class QTabWidget;

namespace harvel {

class TViewExportedDataForm : public QDialog {
public:
    TViewExportedDataForm(const QString& tempDbFolder, const LangText& lang, QWidget* parent = nullptr);
    ~TViewExportedDataForm() override;

    QTabWidget* PageControl = nullptr;
    platform::ui::DBGrid* Grid(const QString& table) const;
    QLabel* ConfigCaption = nullptr; // the name over the lower configuration grid

    // Shows the configuration table of the current OsSDBExportTables row.
    void ShowTable();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct TGridQuery {
        QString Table;
        std::unique_ptr<platform::db::Query> Query;
        std::unique_ptr<platform::db::DataSource> Source;
        platform::ui::DBGrid* Grid = nullptr;
    };
    TGridQuery& AddGrid(QWidget* page, const QString& table, const QString& sql, QLabel** caption = nullptr);
    void Reopen(TGridQuery& grid, const QString& param, const QVariant& value);
    TGridQuery* Find(const QString& table);
    QString Text(const QString& section, const QString& key, const QString& defaultText) const;

    LangText m_lang;
    platform::db::Connection m_conn{QStringLiteral("ExpDataConn")};
    std::vector<std::unique_ptr<TGridQuery>> m_grids;
};

// Rebuilds the last export and shows it modally; the rebuilt tables are
// deleted when the window closes. Raises when the export cannot be rebuilt
// (the window is not opened then).
void ViewLastExport(const TLastExport& last, const QString& exportTempFolder, IProgressBar* progressBar,
                    const TextTarget& messagePanel, const LangText& lang, QWidget* parent);

} // namespace harvel
