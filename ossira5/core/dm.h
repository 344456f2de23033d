#pragma once
// The main data module: the connections to the database folder, the seven
// examination-record tables with their master/detail chain, the lookup,
// configuration, model and design tables, and the queries of the patient
// list. Created once at start; every window and calculation reaches the data
// through its components by name and binds its controls to its data sources.
#include "settings.h"

#include "db/datamodule.h"
#include "db/engine.h"

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace platform::db {
class Engine;
}

namespace ossira5 {

// Settings of the database client that the program reads.
struct TAdsSettings {
    // The date format of the client; SetDateEditMasks changes it.
    QString DateFormat = QStringLiteral("dd.MM.yyyy");
};

class TDM : public platform::db::DataModule {
public:
    // Builds the components and runs the create sequence (DataModuleCreate).
    // The database is the folder of the alias "Ossira5" in ads.ini unless a
    // folder is given. Errors of the sequence (connect, open, the purge, the
    // settings) pass out; the steps after the failing one do not run.
    explicit TDM(const QString& connectPath = {}, const QString& adsIniPath = {});
    ~TDM() override;

    // Connections.
    platform::db::Connection& OssiraConnection;
    platform::db::Connection& SystemConnection;
    platform::db::Connection& ArchiveConnection; // alias "Ossira5Archive"; never connected here
    TAdsSettings AdsSettings1;

    // Lookup tables.
    platform::db::Table& TblOrigin;
    platform::db::Table& TblGAMethod;
    platform::db::Table& TblYesNo;
    platform::db::Table& tblNasalBone;
    platform::db::Table& TblAmniocentesis;
    platform::db::Table& TblGender;
    platform::db::Table& TblKaryotype;
    platform::db::Table& TBLExistLanguages;
    platform::db::Table& tblRepAssign;

    // Configuration, model and administration tables.
    platform::db::Table& TblConfig;
    platform::db::Table& TblMedList;
    platform::db::Table& TblMedPerc;
    platform::db::Table& TblWeightRegr;
    platform::db::Table& TblCalcs;
    platform::db::Table& TblTests;
    platform::db::Table& TblOsParam;
    platform::db::Table& tblNTMedians;
    platform::db::Table& Tbl_NTStatement;
    platform::db::Table& TblRefer;

    // The examination record.
    platform::db::Table& TblPatient;
    platform::db::Table& TblPatPreg;
    platform::db::Table& TblPatMark;
    platform::db::Table& TblPatScan;
    platform::db::Table& TblPatRisk;
    platform::db::Table& TblPatBirth;
    platform::db::Table& tblPatMisc;
    platform::db::Table& AdsTable1; // a second cursor on the patient table
    platform::db::DataSource& SrcPat;
    platform::db::DataSource& SrcPatPreg;
    platform::db::DataSource& SrcPatMark;
    platform::db::DataSource& SrcPatScan;
    platform::db::DataSource& SrcPatRisk;
    platform::db::DataSource& SrcPatBirth;
    platform::db::DataSource& srcPatMisc;

    platform::db::Table& MTblReferDetail; // the referring doctor of the current pregnancy
    platform::db::Table& tblExclusion;
    platform::db::Table& tblUsers;
    platform::db::Table& tblLock;

    // Queries on the record database.
    platform::db::Query& QryPatList;
    platform::db::DataSource& SrcPatList;
    platform::db::Table& TblHistReports; // archived reports of the list row
    platform::db::Query& qryPatPreg;
    platform::db::Query& refer_query;
    platform::db::Query& qryTemp;
    platform::db::Query& qryUnique;
    platform::db::Query& AdsQuery1;         // the start-up purge of empty examinations
    platform::db::Query& qry_LeereLoeschen; // the same purge, for the main window's close
    platform::db::Query& qry_LeereRecords;
    platform::db::Query& QryMeas;
    platform::db::Query& qryHistReports;

    // Design and system tables.
    platform::db::Table& TblPanels;
    platform::db::Query& qryFields;
    platform::db::Table& TblPatList;
    platform::db::Table& TblMenuItems;
    platform::db::Table& TblButtons;
    platform::db::Query& qryDLLParams;
    platform::db::Table& TblChrConvert;
    platform::db::Table& tblDesigns;
    platform::db::Table& TblLanguage;
    platform::db::Table& TblDateMasks;
    platform::db::Table& TblProtocols;
    platform::db::Table& InterpretTable;
    platform::db::Table& TblInterPretDetail;
    platform::db::Query& InterpretQuery;

    // Texts filled by the create sequence (empty until then).
    QString YesText, NoText, DontKnowText;
    QString NasalBoneText1, NasalBoneText0, NasalBoneTextUnknown;
    // Statement codes of the French customer variant (special version 424).
    QString StatementCode16, StatementCode17, StatementCode18, StatementCode19, StatementCode20, StatementCode21,
        StatementCode22, StatementCode23, StatementCode24, StatementCode25, StatementCode26;

    // Set true by the create sequence; kept by the edit-lock rules.
    bool MediansCurrent = false;
    bool ProtocolMatch = false;

    // The folder PatListSQL.txt is written to: the user's application-data
    // folder (always writable, unlike the program folder of an installation).
    QString patListSqlFolder;
    QString patListSqlPath() const;

    // Rebuilds the statement of QryPatList from the PatList design rows and
    // opens it. OrderBy: empty (the design's default order), "(None)" (no
    // order) or a complete "ORDER BY ..." clause; OrderTable: the table of the
    // order column when it must stand (first) in the table list; ExtraCondition
    // is appended to the WHERE clause as it is ("AND ..."). OrderBy, OrderTable
    // and ExtraCondition are the program's own SQL fragments (from its code and
    // design tables), never typed values: a value goes in ParamValue, which is
    // bound to the parameter pText when the statement has it, otherwise to
    // pDate as a date read with the locale's short date format. The statement
    // is also written to PatListSQL.txt; a failure to write it is logged and
    // the list opens all the same. A date that does not convert or a statement
    // the database refuses raises DbError, and the list stays closed.
    // ExtraParams: further values of ExtraCondition by parameter name, each
    // bound when the statement has that parameter (as TPrefixSearch gives them).
    void RefreshPatientList(const QString& OrderBy, const QString& OrderTable, const QString& ExtraCondition,
                            const QString& ParamValue, const QVariantMap& ExtraParams = {});
    // The order of the list that RefreshPatientList last built: its one
    // column ("OsPatPreg.SampleDate") and whether it runs down; no column
    // while the list is unsorted or sorted otherwise.
    struct TListOrder {
        QString column;
        bool descending = false;
    };
    TListOrder PatientListOrder;

    // The data source of a record table by its name, without regard to case:
    // SrcPat, SrcPatPreg, SrcPatMark, SrcPatBirth, SrcPatScan, SrcPatRisk,
    // srcPatMisc; null for any other name.
    platform::db::DataSource* DataSourceByName(const QString& Name) const;

    // Ends the pending edits of TblPatient, TblPatPreg, TblPatMark,
    // TblPatScan, TblPatRisk and TblPatBirth in this order (post when
    // modified, else cancel), all in one transaction of OssiraConnection.
    // True when every pending edit ended. When any step fails (a rule refuses
    // the save, the database refuses a row) nothing is written: the
    // transaction is rolled back, every dataset that was being edited is back
    // in its edit or insert state with the values it held before the call
    // (the events of the record rules are held back while the buffers are
    // restored), the error's message is shown through the dialog service and
    // the result is false; a caller that must not go on (a scroll, a close)
    // stops on it. Throws DbError when a transaction is already open on the
    // connection, since the posts could then not be undone on their own.
    [[nodiscard]] bool PostAll();

    // Whether the patient table holds a second row: two rows are asked for,
    // not counted, so an index answers at once however many there are.
    bool HoldsSecondPatient();

    // Whether an examination holds nothing (see EmptyExaminationPurgeSql),
    // sparing the patient `keepPatId` when it is given. One question, asked
    // before the purge's statements so that a database without such an
    // examination runs none of them.
    bool HoldsEmptyExamination(std::optional<qint64> keepPatId = std::nullopt);
    // The Pat_IDs of the patients whose examinations hold nothing (but
    // `keepPatId`), in no order. The patient list and the export leave them
    // out: New leaves such an examination until something is typed into it.
    std::vector<qint64> EmptyExaminationPatients(std::optional<qint64> keepPatId = std::nullopt);

    // Deletes the examinations that hold nothing and that no workstation is
    // working on, with all their rows, in one transaction. Spared are the
    // patient `keepPatId` (the record on screen) and every examination one
    // of whose rows another connection holds: the record another program is
    // editing, or has made with New and not yet filled (ClaimNewExamination).
    // The rows of the others are locked before they go, and each statement
    // tests again that they hold nothing. Runs at create and at the main
    // window's close.
    void DeleteEmptyExaminations(std::optional<qint64> keepPatId = std::nullopt);

    // The examination New has just made (the patient table's current row,
    // called in New's transaction, before its commit) is held by the lock of
    // its patient row, so that no other program's purge removes it while it
    // is being filled in, not even before its first keystroke. The hold ends
    // once something of it is stored (looked at after each PostAll), when
    // the next New is held, and with the module or its connection.
    void ClaimNewExamination();
    // Ends the hold of ClaimNewExamination (New failed).
    void EndExaminationClaim();
    // The patient of the examination held; 0 when none is.
    qint64 ClaimedExamination() const { return m_claim ? m_claimedPatId : 0; }
    // The gestational-age inputs of the main window, locked or unlocked by
    // GAMethod_ID of the current pregnancy row: 4 locks the GA at the scan and
    // at sampling only; 1, 2, 5 to 9 lock all; 0, null, 3 and 10 unlock all;
    // any other value changes nothing. A locked control is disabled and aqua,
    // an unlocked one enabled and white; a control the form lacks is skipped.
    // (Defined with the record rules, rules/dm_controls.cpp.)
    void UpdateGAMethodControls(QWidget& Form) const;
    static void SetScanGAControls(QWidget& Form, bool CRLLocked, bool ScanDateLocked, bool ScanGALocked);
    static void SetSampleGAControls(QWidget& Form, bool Locked);
    // True when the form has a child object of that name (without regard to case).
    static bool HasComponentNamed(const QWidget& Form, const QString& Name);

    // The client's date format becomes DateFormat and every date field of the
    // module's datasets (those opened at least once) gets Mask as edit mask.
    // DateFormat is then the order in which every window shows and reads
    // dates (platform::db::setClientDateFormat), until the module goes.
    void SetDateEditMasks(const QString& Mask, const QString& DateFormat);
    // The client's date format with every y, Y, m, M, d and D replaced by a
    // blank ("dd.MM.yyyy" gives "  .  .    "): what an empty masked date edit shows.
    QString BlankDateText() const;

private:
    // The hold of ClaimNewExamination ends when the examination holds
    // something (or is gone). Never throws.
    void endClaimWhenFilled();
    std::unique_ptr<platform::db::TableLock> m_claim;
    qint64 m_claimedPatId = 0;

    void DataModuleCreate();
    void defineFields();
    void openTablesAtCreate();
    void readMemberTexts();
    void readYesNoTexts();
    std::vector<platform::db::Table*> recordTablesInLinkOrder() const;
};

// What the layers above the core bind to the main data module while it is
// created: the events of the record rules (before the tables open), their
// field events (once the tables are open), the calculation's serum value at a
// MoM (for the settings' marker limits) and the calculation's parameters.
// Installed before a module is created (InstallRecordRules of
// rules/rules_wiring.h); creating a module without all four is refused.
struct TDMWiring {
    std::function<void(TDM&)> BindRules;
    std::function<void(TDM&)> BindFieldRules;
    ValueFromMoMFn ValueFromMoM;
    std::function<void(TDM&)> LoadCalculationParams;
};
void SetDataModuleWiring(TDMWiring wiring);

// The main data module of the run (set while one exists).
extern TDM* DM;
// The application's help file, set by the main data module's creation.
extern QString HelpFile;

// The statements that delete the examinations of the patients `patIds` that
// hold nothing: patients none of whose rows (the patient, its pregnancies
// and their marker, scan, risk, birth and miscellaneous rows) holds an entry
// in a column that is not a key, a link or a value the program writes by
// itself; the columns are read from the tables' definitions in `engine`.
// The patients are found through the index over their names and date of
// birth, the rows of each through the indexes of their links. Their child
// rows go first (by pregnancy and by patient id), then their pregnancies,
// then the patients, so no row is left without its patient. Every statement
// tests the examination again, so that one filled since it was found stays.
QString EmptyExaminationPurgeSql(platform::db::Engine& engine, const std::vector<qint64>& patIds);
// A statement that gives one row when a patient's examinations hold nothing
// and its row `p` meets `patientCondition` ("p.Pat_ID <> :keep"; any when
// empty).
QString EmptyExaminationProbeSql(platform::db::Engine& engine, const QString& patientCondition = {});
// The statement of the Pat_IDs of those patients.
QString EmptyExaminationPatientsSql(platform::db::Engine& engine, const QString& patientCondition = {});
// The rows (table, row key) of the examinations of the patients `patIds`,
// as the purge deletes them, with each row's patient in `patientOfRow`.
std::vector<std::pair<QString, qint64>> ExaminationRowsOf(platform::db::Engine& engine,
                                                          const std::vector<qint64>& patIds,
                                                          std::vector<qint64>* patientOfRow);
// "<patIdColumn> NOT IN (<ids>)", which leaves the patients out of a list or
// an export; empty when there are none.
QString LeaveOutPatientsCondition(const QString& patIdColumn, const std::vector<qint64>& patIds);
// "<patIdColumn> IN (<ids>)": the rows of the patients left out; empty when
// there are none.
QString LeftOutPatientsCondition(const QString& patIdColumn, const std::vector<qint64>& patIds);

} // namespace ossira5
