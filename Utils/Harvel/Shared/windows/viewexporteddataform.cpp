/*
 * Rebuilds the last export into temporary tables and shows them, each through its own query, data
 * source and grid. The constructor adds all grids first, then links them by scroll handlers that
 * look each other up by table name, and only then opens the master queries. Reopen runs a query,
 * rebuilds its columns and calls its scroll handler, so that the current row of one grid reaches
 * the grids that depend on it. ViewLastExport holds the rebuilt export and runs the form modally
 * on top of it.
 */
#include "viewexporteddataform.h"

#include "viewexport.h"
#include "widgetprogress.h"

#include "modelerrors.h"

#include "db/field.h"
#include "shell/windows1252.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace harvel {

namespace db = platform::db;

TViewExportedDataForm::TViewExportedDataForm(const QString& tempDbFolder, const LangText& lang, QWidget* parent)
    : QDialog(parent), m_lang(lang)
{
    setObjectName(QStringLiteral("TViewExportedDataForm"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    layout->addWidget(PageControl);
    auto* patients = new QWidget;
    auto* doctors = new QWidget;
    auto* configuration = new QWidget;
    // AddGrid puts its box into page->layout(), so each page needs a layout before its first grid.
    for (QWidget* page : {patients, doctors, configuration})
        new QVBoxLayout(page);
    PageControl->addTab(patients, Text(QStringLiteral("ViewExportedData"), QStringLiteral("tab_PatientData"), QStringLiteral("Patient Data")));
    PageControl->addTab(doctors, Text(QStringLiteral("ViewExportedData"), QStringLiteral("tab_DoctorData"), QStringLiteral("Doctor Data")));
    PageControl->addTab(configuration, Text(QStringLiteral("ViewExportedData"), QStringLiteral("tab_ConfigurationData"),
                                            QStringLiteral("Configuration Data")));

    m_conn.setConnectPath(tempDbFolder);
    m_conn.connect();
    AddGrid(patients, QStringLiteral("OsPatient"), QStringLiteral("select * from OsPatient"));
    AddGrid(patients, QStringLiteral("OsPatPreg"), QStringLiteral("select * from OsPatPreg where Pat_ID = :Pat_ID"));
    // The four detail tables stand side by side in this row, whose layout serves AddGrid in place
    // of a page's.
    auto* row = new QWidget(patients);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    patients->layout()->addWidget(row);
    for (const char* table : {"OsPatScan", "OsPatMark", "OsPatRisks", "OsPatBirth"})
        AddGrid(row, QLatin1String(table),
                QStringLiteral("select * from %1 where PatPreg_ID = :PatPreg_ID").arg(QLatin1String(table)));
    AddGrid(doctors, QStringLiteral("OsRefer"), QStringLiteral("select * from OsRefer"));
    AddGrid(configuration, QStringLiteral("OsSDBExportTables"),
            QStringLiteral("select TableName from OsSDBExportTables where ExportType = 1"));
    // The star marks a grid without a fixed table: its label starts empty and is kept as
    // ConfigCaption, and with empty SQL it stays closed until ShowTable fills it.
    AddGrid(configuration, QStringLiteral("*Configuration"), QString(), &ConfigCaption);

    // Master and detail: the pregnancies of the patient, the rows of the pregnancy.
    Find(QStringLiteral("OsPatient"))->Query->afterScroll = [this](db::Dataset& patient) {
        // With no patient the id is null; Reopen then runs the query with -1, so the rows of the
        // previous patient do not stay on show.
        Reopen(*Find(QStringLiteral("OsPatPreg")), QStringLiteral("Pat_ID"),
               patient.isEmpty() ? QVariant() : patient.field(QStringLiteral("Pat_ID")).value());
    };
    Find(QStringLiteral("OsPatPreg"))->Query->afterScroll = [this](db::Dataset& pregnancy) {
        const QVariant id = pregnancy.isEmpty() ? QVariant() : pregnancy.field(QStringLiteral("PatPreg_ID")).value();
        for (const char* table : {"OsPatScan", "OsPatMark", "OsPatRisks", "OsPatBirth"})
            Reopen(*Find(QLatin1String(table)), QStringLiteral("PatPreg_ID"), id);
    };
    Find(QStringLiteral("OsSDBExportTables"))->Query->afterScroll = [this](db::Dataset&) { ShowTable(); };
    // Opening OsPatient runs its handler, which opens OsPatPreg and through it the four detail
    // tables; opening OsSDBExportTables fills the lower configuration grid in the same way.
    for (const char* table : {"OsPatient", "OsPatPreg", "OsPatScan", "OsPatMark", "OsPatRisks", "OsPatBirth", "OsRefer",
                              "OsSDBExportTables"}) {
        TGridQuery& grid = *Find(QLatin1String(table));
        if (grid.Query->hasParam(QStringLiteral("Pat_ID")) || grid.Query->hasParam(QStringLiteral("PatPreg_ID")))
            continue; // opened by their master
        Reopen(grid, QString(), {});
    }
    resize(1000, 700);
}

TViewExportedDataForm::~TViewExportedDataForm()
{
    // Each query was built on m_conn, so the queries go before the connection is closed. Within an
    // entry, Source is declared after Query and is therefore destroyed first.
    m_grids.clear();
    m_conn.disconnect();
}

QString TViewExportedDataForm::Text(const QString& section, const QString& key, const QString& defaultText) const
{
    // An empty LangText leaves the default texts in use.
    return m_lang ? m_lang(section, key, defaultText) : defaultText;
}

void TViewExportedDataForm::showEvent(QShowEvent* event)
{
    setWindowTitle(Text(QStringLiteral("WindowTitle"), QStringLiteral("TViewExportedData"), QStringLiteral("Exported Data")));
    QDialog::showEvent(event);
}

// Builds the label and the grid in a box on the page's layout, without opening the query. The
// entry lives on the heap, so the returned reference and the pointers from Find stay valid as
// m_grids grows.
TViewExportedDataForm::TGridQuery& TViewExportedDataForm::AddGrid(QWidget* page, const QString& table, const QString& sql,
                                                                  QLabel** caption)
{
    auto grid = std::make_unique<TGridQuery>();
    grid->Table = table;
    grid->Query = std::make_unique<db::Query>(&m_conn);
    grid->Query->setSql(sql);
    grid->Source = std::make_unique<db::DataSource>(grid->Query.get());
    auto* box = new QWidget(page);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(table.startsWith(QLatin1Char('*')) ? QString() : table, box);
    label->setFrameShape(QFrame::Panel);
    if (caption)
        *caption = label;
    grid->Grid = new platform::ui::DBGrid(box);
    grid->Grid->setObjectName(table);
    grid->Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->Grid->setDataSource(grid->Source.get());
    layout->addWidget(label);
    layout->addWidget(grid->Grid);
    page->layout()->addWidget(box);
    m_grids.push_back(std::move(grid));
    return *m_grids.back();
}

void TViewExportedDataForm::Reopen(TGridQuery& grid, const QString& param, const QVariant& value)
{
    grid.Query->close();
    // This return comes before the columns are cleared, so a caller that empties the SQL clears
    // the grid itself, as ShowTable does.
    if (grid.Query->sql().isEmpty())
        return;
    if (!param.isEmpty())
        grid.Query->setParam(param, value.isNull() ? QVariant(-1) : value);
    grid.Query->open();
    // The lower configuration grid changes its table from row to row, so the columns are taken
    // anew from the fields just opened.
    grid.Grid->clearColumns();
    for (const auto& field : grid.Query->fields()) {
        // A memo left as the bytes of its Windows-1252 text; the viewer shows
        // it as the receiving side reads it.
        if (field->dataType() == db::FieldType::Binary)
            field->onGetText = [](db::Field& f, QString& text, bool) {
                text = f.isNull() ? QString() : platform::shell::decodeWindows1252(f.value().toByteArray());
            };
        grid.Grid->addColumn(field->fieldName(), field->fieldName(), 90);
    }
    // The details follow the first row as they follow every later one.
    if (grid.Query->afterScroll)
        grid.Query->afterScroll(*grid.Query);
}

// Matches case exactly, unlike Grid, and answers null for an unknown name. The constructor and
// ShowTable dereference the result directly, so their names have to be the ones given to AddGrid.
TViewExportedDataForm::TGridQuery* TViewExportedDataForm::Find(const QString& table)
{
    for (auto& grid : m_grids)
        if (grid->Table == table)
            return grid.get();
    return nullptr;
}

platform::ui::DBGrid* TViewExportedDataForm::Grid(const QString& table) const
{
    for (const auto& grid : m_grids)
        if (grid->Table.compare(table, Qt::CaseInsensitive) == 0)
            return grid->Grid;
    return nullptr;
}

void TViewExportedDataForm::ShowTable()
{
    TGridQuery& list = *Find(QStringLiteral("OsSDBExportTables"));
    TGridQuery& lower = *Find(QStringLiteral("*Configuration"));
    const QString table = list.Query->isEmpty() ? QString() : list.Query->field(QStringLiteral("TableName")).value().toString().trimmed();
    ConfigCaption->setText(table);
    lower.Query->close();
    // The names come from the received file: only a rebuilt table is shown.
    if (table.isEmpty() || !IsPlainTableName(table) || !m_conn.tableExists(table)) {
        lower.Query->setSql(QString());
        lower.Grid->clearColumns();
        return;
    }
    // A table name cannot be bound as a parameter, so it becomes part of the statement, and the
    // check above has to come first. A row naming OsRefer would give "select * from OsRefer".
    lower.Query->setSql(QStringLiteral("select * from ") + table);
    Reopen(lower, QString(), {});
}

void ViewLastExport(const TLastExport& last, const QString& exportTempFolder, IProgressBar* progressBar,
                    const TextTarget& messagePanel, const LangText& lang, QWidget* parent)
{
    modelstuff::Check(last.Done, QStringLiteral("no export of this run to view"));
    const QString patience = lang ? lang(QStringLiteral("Messages"), QStringLiteral("M20"), QStringLiteral("Please be patient..."))
                                  : QStringLiteral("Please be patient...");
    // Locals are destroyed in reverse order: the form drops its queries and connection before the
    // view that supplied the folder goes away.
    TExportView view(last.Container, last.Key, exportTempFolder, progressBar, messagePanel, PumpEvents, patience);
    TViewExportedDataForm form(view.TempDbFolder(), lang, parent);
    form.setWindowState(Qt::WindowMaximized);
    form.exec();
}

} // namespace harvel
