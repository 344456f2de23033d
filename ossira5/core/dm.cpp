#include "dm.h"
#include "config.h"
#include "recordformats.h"
#include "recordtables.h"
#include "serverconfig.h"
#include "settings.h"
#include "tablepasswords.h"

#include "database/layout.h"
#include "sharedfiles.h"
#include "help/helpfile.h"
#include "db/dberror.h"
#include "db/pgengine.h"
#include "db/rowlocks.h"
#include "shell/paths.h"

#include <QElapsedTimer>
#include <QSet>
#include <QStandardPaths>
#include <QtDebug>
#include <stdexcept>

namespace ossira5 {

using namespace platform::db;

TDM* DM = nullptr;
QString HelpFile;

namespace {

TDMWiring& wiring() {
    static TDMWiring installed;
    return installed;
}

Table& table(DataModule& m, const QString& name, Connection& c, const QString& file) {
    return m.addTable(name, &c, file);
}

Table& indexed(Table& t, const QString& indexName) {
    t.setIndexName(indexName);
    return t;
}

Table& ordered(Table& t, const QString& fields) {
    t.setIndexFieldNames(fields);
    return t;
}

Table& tagged(Table& t) {
    t.tag = 1; // opened by the code that uses it, not at create
    return t;
}

// Tables that the create sequence leaves closed besides those with Tag 1.
bool openedByOthers(const Table& t) {
    static const QStringList files{"CHRCONVERT.ADT", "OSPATHISTREPORTS.ADT", "DESIGNS.ADT", "OSMEDPERC.ADT"};
    return files.contains(Connection::normalizeTableName(t.tableName()).toUpper() + ".ADT");
}

// A database laid out before the list's case-blind search indexes, the
// record tables' patient links and the pregnancies' index by patient and
// sampling date existed gets them here, once. Without them the search, the
// purge and the duplicate check of a save only run slower, so a failure (a
// read-only or locked database) is logged and the start goes on.
void addLaterIndexes(Connection& c) {
    try {
        QElapsedTimer t;
        t.start();
        if (const int n = suite::database::addMissingIndexes(c); n > 0)
            qInfo().noquote() << "added" << n << "indexes to the patient tables in" << t.elapsed() << "ms";
    } catch (const std::exception& e) {
        qWarning().noquote() << "add the indexes of the patient tables:" << QString::fromLocal8Bit(e.what());
    }
}

void attachEncryptionOnly(Table& t) {
    // Until the rows' own after-open handler is bound (it enables the
    // encryption first, then does its own work), the table only gets its password.
    t.afterOpen = [](Dataset& ds) { EnableTableEncryption(static_cast<Table&>(ds)); };
}

} // namespace

TDM::TDM(const QString& connectPath, const QString& adsIniPath)
    : OssiraConnection(addConnection("OssiraConnection")),
      SystemConnection(addConnection("SystemConnection")),
      ArchiveConnection(addConnection("ArchiveConnection")),
      // Lookup tables first, so the record rows find their texts from the first row on.
      TblOrigin(indexed(table(*this, "TblOrigin", OssiraConnection, "OsOrigin.adt"), "RACE_ID")),
      TblGAMethod(table(*this, "TblGAMethod", OssiraConnection, "OsGamethod.adt")),
      TblYesNo(table(*this, "TblYesNo", OssiraConnection, "OsYesNo.adt")),
      tblNasalBone(table(*this, "tblNasalBone", OssiraConnection, "osnasal.adt")),
      TblAmniocentesis(table(*this, "TblAmniocentesis", OssiraConnection, "OsAmniocentesis.adt")),
      TblGender(table(*this, "TblGender", OssiraConnection, "OsGender.adt")),
      TblKaryotype(table(*this, "TblKaryotype", OssiraConnection, "osKaryotype.adt")),
      TBLExistLanguages(table(*this, "TBLExistLanguages", OssiraConnection, "languages.adt")),
      tblRepAssign(table(*this, "tblRepAssign", OssiraConnection, "OsRepAssign.adt")),
      TblConfig(indexed(table(*this, "TblConfig", OssiraConnection, "OsConfig.adt"), "SECTIONENTRY")),
      TblMedList(ordered(table(*this, "TblMedList", OssiraConnection, "OsMedlists.adt"), "MedianList;Analyte")),
      TblMedPerc(ordered(table(*this, "TblMedPerc", OssiraConnection, "OsMedPerc.ADT"), "MedianList;Analyte;Week")),
      TblWeightRegr(
          ordered(table(*this, "TblWeightRegr", OssiraConnection, "OsWeightRegr.ADT"), "WeightRegrList;Analyte")),
      TblCalcs(ordered(table(*this, "TblCalcs", OssiraConnection, "OsCALCS.ADT"), "Calc_ID")),
      TblTests(indexed(table(*this, "TblTests", OssiraConnection, "OsTests.adt"), "PRIMARY")),
      TblOsParam(tagged(table(*this, "TblOsParam", OssiraConnection, "OSParam.ADT"))),
      tblNTMedians(ordered(table(*this, "tblNTMedians", OssiraConnection, "OsNTMedians.adt"), "ID")),
      Tbl_NTStatement(table(*this, "Tbl_NTStatement", OssiraConnection, "OsCenterSpecificStatem.adt")),
      TblRefer(indexed(table(*this, "TblRefer", OssiraConnection, "OsRefer.adt"), "DOCTORCODE")),
      TblPatient(indexed(table(*this, "TblPatient", OssiraConnection, "OsPatient.adt"), "IXLASTSAMPLEDATE")),
      TblPatPreg(ordered(table(*this, "TblPatPreg", OssiraConnection, "OsPatpreg.adt"), "Pat_ID;PregSerialNum")),
      TblPatMark(ordered(table(*this, "TblPatMark", OssiraConnection, "OsPatmark.adt"), "PatPreg_ID;SampleDate")),
      TblPatScan(ordered(table(*this, "TblPatScan", OssiraConnection, "OsPatScan.adt"), "PatPreg_ID;ScanDate")),
      TblPatRisk(ordered(table(*this, "TblPatRisk", OssiraConnection, "OsPatRisks.adt"), "PatPreg_ID")),
      TblPatBirth(indexed(table(*this, "TblPatBirth", OssiraConnection, "OsPatbirth.adt"), "PRIMARY")),
      tblPatMisc(ordered(table(*this, "tblPatMisc", OssiraConnection, "OspatMisc.adt"), "Pat_ID")),
      AdsTable1(table(*this, "AdsTable1", OssiraConnection, "OsPatient.adt")),
      SrcPat(addDataSource("SrcPat", &TblPatient)),
      SrcPatPreg(addDataSource("SrcPatPreg", &TblPatPreg)),
      SrcPatMark(addDataSource("SrcPatMark", &TblPatMark)),
      SrcPatScan(addDataSource("SrcPatScan", &TblPatScan)),
      SrcPatRisk(addDataSource("SrcPatRisk", &TblPatRisk)),
      SrcPatBirth(addDataSource("SrcPatBirth", &TblPatBirth)),
      srcPatMisc(addDataSource("srcPatMisc", &tblPatMisc)),
      MTblReferDetail(indexed(table(*this, "MTblReferDetail", OssiraConnection, "osrefer.adt"), "DOCTORCODE")),
      tblExclusion(indexed(table(*this, "tblExclusion", OssiraConnection, "osMedExcl.adt"), "NAME")),
      tblUsers(tagged(table(*this, "tblUsers", OssiraConnection, "Users41.adt"))),
      tblLock(table(*this, "tblLock", OssiraConnection, "lock")),
      QryPatList(addQuery("QryPatList", &OssiraConnection)),
      SrcPatList(addDataSource("SrcPatList", &QryPatList)),
      TblHistReports(ordered(table(*this, "TblHistReports", OssiraConnection, "OsPatHistReports.adt"), "PatPreg_ID")),
      qryPatPreg(addQuery("qryPatPreg", &OssiraConnection, "SELECT * FROM OsPatPreg")),
      refer_query(addQuery("refer_query", &OssiraConnection)),
      qryTemp(addQuery("qryTemp", &OssiraConnection)),
      qryUnique(addQuery("qryUnique", &OssiraConnection)),
      AdsQuery1(addQuery("AdsQuery1", &OssiraConnection)),
      qry_LeereLoeschen(addQuery("qry_LeereLoeschen", &OssiraConnection)),
      qry_LeereRecords(addQuery("qry_LeereRecords", &OssiraConnection)),
      QryMeas(addQuery("QryMeas", &OssiraConnection,
                       "SELECT Diabetes, Pat_ID, Fetuses FROM OsPatPreg WHERE Fetuses <= 1 "
                       "AND (Diabetes = 0 OR Diabetes IS NULL) AND SampleDate > '2000-01-01'")),
      qryHistReports(addQuery("qryHistReports", &OssiraConnection,
                              "SELECT p.LastName, p.FirstName, p.PatientCode, h.ReportName, h.Datum "
                              "FROM OsPatient p, OsPatPreg g, OsPatHistReports h "
                              "WHERE g.Pat_ID = p.Pat_ID AND h.PatPreg_ID = g.PatPreg_ID")),
      TblPanels(indexed(table(*this, "TblPanels", SystemConnection, "Panels.ADT"), "DELPHIPANELNAME")),
      qryFields(addQuery("qryFields", &SystemConnection,
                         "SELECT * FROM Fields WHERE visible = TRUE AND ZProtocol = :ZP ORDER BY ZPanel, TabOrder")),
      TblPatList(indexed(table(*this, "TblPatList", SystemConnection, "PatList.ADT"), "ZPATLIST")),
      TblMenuItems(tagged(table(*this, "TblMenuItems", SystemConnection, "MenuItems.ADT"))),
      TblButtons(table(*this, "TblButtons", SystemConnection, "Buttons.adt")),
      qryDLLParams(addQuery("qryDLLParams", &SystemConnection)),
      TblChrConvert(ordered(table(*this, "TblChrConvert", SystemConnection, "ChrConvert.ADT"), "ORD")),
      tblDesigns(table(*this, "tblDesigns", SystemConnection, "Designs.adt")),
      TblLanguage(tagged(ordered(table(*this, "TblLanguage", SystemConnection, "Language.adt"), "ENGLISCH"))),
      TblDateMasks(table(*this, "TblDateMasks", SystemConnection, "Masks.ADT")),
      TblProtocols(table(*this, "TblProtocols", SystemConnection, "OsProtocols.adt")),
      InterpretTable(indexed(table(*this, "InterpretTable", SystemConnection, "Interpret.ADT"), "GROUP")),
      TblInterPretDetail(
          indexed(table(*this, "TblInterPretDetail", SystemConnection, "InterpretDetail.ADT"), "INTERPRET_ID")),
      InterpretQuery(addQuery("InterpretQuery", &SystemConnection,
                              "SELECT DISTINCT * FROM Interpret WHERE GroupActive = TRUE ORDER BY \"Group\"")) {
    if (!wiring().BindRules || !wiring().BindFieldRules || !wiring().ValueFromMoM || !wiring().LoadCalculationParams)
        throw std::logic_error("The main data module cannot be created: the record rules and the calculation are not "
                               "wired to it");
    DM = this;
    for (Connection* c : {&OssiraConnection, &SystemConnection}) {
        c->setAliasName("Ossira5");
        if (!connectPath.isEmpty())
            c->setConnectPath(connectPath);
        UseInstallationServer(*c);
    }
    ArchiveConnection.setAliasName("Ossira5Archive");
    for (Connection* c : {&OssiraConnection, &SystemConnection, &ArchiveConnection}) {
        if (!adsIniPath.isEmpty())
            c->setAdsIniPath(adsIniPath);
        c->setPrivateTables({"OsParam", "Users41"});
    }

    // Master/detail chain of the record and the tables that follow it.
    TblPatPreg.setMasterSource(&SrcPat, "Pat_ID");
    TblPatMark.setMasterSource(&SrcPatPreg, "PatPreg_ID");
    TblPatScan.setMasterSource(&SrcPatPreg, "PatPreg_ID");
    TblPatRisk.setMasterSource(&SrcPatPreg, "PatPreg_ID");
    TblPatBirth.setMasterSource(&SrcPatPreg, "PatPreg_ID");
    tblPatMisc.setMasterSource(&SrcPat, "Pat_ID");
    MTblReferDetail.setMasterSource(&SrcPatPreg, "Refer1");
    TblHistReports.setMasterSource(&SrcPatList, "PatPreg_ID");
    TblInterPretDetail.setMasterSource(&addDataSource("InterPretSrc", &InterpretTable), "Interpret_ID");

    // Data sources of the other tables and queries.
    addDataSource("SrcOrigin", &TblOrigin);
    addDataSource("SrcYesNo", &TblYesNo);
    addDataSource("srcMedList", &TblMedList);
    addDataSource("srcWeightRegr", &TblWeightRegr);
    addDataSource("srcTests", &TblTests);
    addDataSource("SrcOsParam", &TblOsParam);
    addDataSource("SrcNTMedians", &tblNTMedians);
    addDataSource("SrcRefer", &TblRefer);
    addDataSource("SrcExclusion", &tblExclusion);
    addDataSource("srcUsers", &tblUsers);
    addDataSource("SrcHistReports", &TblHistReports);
    addDataSource("SrcLock", &tblLock);
    addDataSource("srcQPatPreg", &qryPatPreg);
    addDataSource("SrcReferQuery", &refer_query);
    addDataSource("SrcQryHistReports", &qryHistReports);
    addDataSource("SRCDesigns", &tblDesigns);
    addDataSource("SrcDateMasks", &TblDateMasks);
    addDataSource("SrcProtocols", &TblProtocols);

    // Modes and filters of the design.
    TblOsParam.setExclusive(true);
    tblUsers.setExclusive(true);
    TblConfig.setFilter("ZProtocol=NULL");
    TblConfig.setFiltered(true);
    tblExclusion.setFilter("LoeschenErlaubt=1");
    TblProtocols.setFilter("Available=true");
    TblProtocols.setFiltered(true);
    InterpretTable.setFilter("Group=2 AND Test='t21'");

    defineFields();
    patListSqlFolder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);

    // The after-open handlers of TblPatMark and TblProtocols that the rules
    // below bind enable the table's encryption first; until they are bound,
    // the tables get only that.
    attachEncryptionOnly(TblPatMark);
    attachEncryptionOnly(TblProtocols);

    // The events of the record rules are bound here, before the create
    // sequence opens the tables, in this order:
    // - the patient, pregnancy and birth rules and the edit lock: TblPatient
    //   (BeforePost, AfterPost, BeforeScroll, AfterScroll, OnCalcFields,
    //   OnNewRecord), SrcPat OnDataChange; TblPatPreg (AfterInsert,
    //   BeforePost, AfterPost, AfterScroll, OnCalcFields, OnNewRecord),
    //   SrcPatPreg OnDataChange; TblPatBirth
    //   (AfterPost, OnNewRecord);
    // - the marker, scan and risk rules: TblPatMark (AfterOpen, AfterPost,
    //   OnCalcFields, OnNewRecord), SrcPatMark OnDataChange; TblPatScan
    //   (BeforePost, AfterPost, OnCalcFields, OnNewRecord), SrcPatScan
    //   OnDataChange; TblPatRisk (BeforePost, AfterPost, OnCalcFields,
    //   OnNewRecord);
    // - the referring-doctor, protocol, exclusion, date-mask and parameter
    //   rules: TblRefer (BeforePost, BeforeDelete, AfterDelete, OnNewRecord),
    //   TblProtocols (AfterOpen, OnCalcFields),
    //   tblExclusion (BeforePost), TblDateMasks (OnCalcFields), TblOsParam
    //   (BeforeClose).
    wiring().BindRules(*this);

    DataModuleCreate();
}

void SetDataModuleWiring(TDMWiring w) { wiring() = std::move(w); }

TDM::~TDM() {
    m_claim.reset();
    if (DM == this)
        DM = nullptr;
    platform::db::setClientDateFormat({}); // the client's date format went with the module
}

void TDM::defineFields() {
    RecordLookupSets lookups;
    lookups.origin = &TblOrigin;
    lookups.gaMethod = &TblGAMethod;
    lookups.refer = &TblRefer;
    lookups.yesNo = &TblYesNo;
    lookups.nasal = &tblNasalBone;
    lookups.tests = &TblTests;
    for (Table* t : {&TblPatient, &TblPatPreg, &TblPatMark, &TblPatScan, &TblPatRisk, &TblPatBirth, &tblPatMisc})
        addRecordFields(*t, lookups);
    TblRefer.addLookupField("_NTMedian", FieldType::FixedText, 30, "ID_NTMedian", &tblNTMedians, "ID",
                            "Identification");
    TblProtocols.addCalculatedField("_stProtocol", FieldType::FixedText, 120);
    TblDateMasks.addCalculatedField("_MaskName", FieldType::FixedText, 50);
    // The report history's moment of printing: date and time in the client's
    // date format, or the date alone for a report archived before the time
    // was kept.
    qryHistReports.addCalculatedField("_Printed", FieldType::FixedText, 40);
    // And its report in words ("Report 2"), not its archive's file name.
    qryHistReports.addCalculatedField("_Report", FieldType::FixedText, 60);
    qryHistReports.onCalcFields = [this](Dataset& q) {
        const Field* printed = q.findField("Printed");
        const Field* datum = q.findField("Datum");
        QString text;
        if (printed && !printed->isNull())
            text = printed->asDateTime().toString(AdsSettings1.DateFormat + QStringLiteral(" HH:mm"));
        else if (datum && !datum->isNull())
            text = datum->asDate().toString(AdsSettings1.DateFormat);
        q["_Printed"].setValue(text);
        const Field* name = q.findField("ReportName");
        q["_Report"].setValue(name ? ArchivedReportCaption(name->asString()) : QString());
    };
}

void TDM::DataModuleCreate() {
    // The settings, median lists, weight regressions, constants and texts
    // that the create reads row by row are each read once (on a server an
    // exchange a table, not one a setting).
    const KeptRows kept{&TblConfig, &TblMedList, &TblWeightRegr, &TblCalcs, &TblYesNo, &tblNasalBone, &TblDateMasks};
    // 1. Connect.
    OssiraConnection.connect();
    SystemConnection.connect();
    ReportServerFallback(OssiraConnection);
    // On a server, the reference tables that every recalculation and every
    // report reads (lookups, settings, medians, weight regressions, tests,
    // parameters, doctors, the report designs, the interpretation rules and
    // the laboratory's statements) are read once a connection and again only
    // after a change.
    for (Connection* c : {&OssiraConnection, &SystemConnection}) {
        QStringList reference;
        for (const Table* t : {&TblOrigin, &TblGAMethod, &TblYesNo, &tblNasalBone, &TblAmniocentesis, &TblGender,
                               &TblKaryotype, &TblConfig, &TblMedList, &TblWeightRegr, &TblCalcs, &TblTests,
                               &tblNTMedians, &Tbl_NTStatement, &TblRefer, &tblExclusion, &TblProtocols, &tblDesigns,
                               &InterpretTable, &TblInterPretDetail})
            if (t->connection() == c)
                reference << Connection::normalizeTableName(t->tableName());
        if (auto* server = dynamic_cast<PgEngine*>(&c->engine()))
            server->keepReadsOf(reference);
    }
    // 2. The help file lies in the database folder.
    HelpFile = platform::shell::withTrailingSeparator(OssiraConnection.folder()) + QString::fromLatin1(kHelpFileName);
    // 3. Every table gets the table password after it opens, every query the
    //    statement passwords before it opens.
    AttachPasswordHandlers(*this, {"TblProtocols", "TblPatMark"});
    // 4.
    MediansCurrent = true;
    ProtocolMatch = true;
    // 5. The general rows and those of the current protocol.
    TblConfig.open();
    const qint32 protocol = ReadConfigInt(TblConfig, "Used Markers", "Protocol", 40101);
    TblConfig.setFilter("ZProtocol=NULL OR ZProtocol=" + QString::number(protocol));
    TblConfig.setFiltered(true);
    // 6. The settings record.
    TblMedList.open();
    LoadSettings(TblConfig, TblMedList, wiring().ValueFromMoM);
    // 7. Examinations that hold nothing are removed (found through the
    //    indexes of the patient tables, which an older database gets first).
    TblPatient.close();
    SetStatementPasswords(AdsQuery1);
    addLaterIndexes(OssiraConnection);
    // The report history's columns of the printed moment and the design.
    try {
        EnsureReportHistoryColumns(OssiraConnection);
    } catch (const std::exception& e) {
        qWarning().noquote() << "add the columns of the report history:" << QString::fromLocal8Bit(e.what());
    }
    DeleteEmptyExaminations();
    // 8. - 10. Open the tables without running the scroll events.
    openTablesAtCreate();
    for (Table* t : {&TblPatPreg, &TblPatMark, &TblPatScan, &TblPatRisk})
        SetRecordDisplayFormats(*t);
    // The data fields exist once their table has been opened: the field
    // events of the rules are bound here (OnChange of Cigarettes and Smoking
    // of TblPatPreg by the pregnancy rules, of ID_NTMedian of TblRefer by the
    // referring-doctor rules).
    wiring().BindFieldRules(*this);
    // 11.
    RefreshPatientList("", "", "", "");
    // 12. The calculation parameters.
    wiring().LoadCalculationParams(*this);
    // 13. The date format in use (the current row when none is marked).
    TblDateMasks.locate("Actual", true);
    SetDateEditMasks(TblDateMasks["DateMask"].asString(), TblDateMasks["DateFormat"].asString());
    // 14. - 17.
    readMemberTexts();
}

void TDM::openTablesAtCreate() {
    const auto patAfter = TblPatient.afterScroll;
    const auto patBefore = TblPatient.beforeScroll;
    const auto pregAfter = TblPatPreg.afterScroll;
    TblPatient.afterScroll = nullptr;
    TblPatient.beforeScroll = nullptr;
    TblPatPreg.afterScroll = nullptr;
    std::vector<Table*> opened;
    for (Dataset* ds : datasets()) {
        auto* t = dynamic_cast<Table*>(ds);
        if (!t || t->active() || t->tag == 1 || openedByOthers(*t))
            continue;
        opened.push_back(t);
    }
    // The shared locks of what opens here are taken together, a connection
    // at a time (on a server one exchange instead of one a table); a table
    // that one of them opens exclusively takes its own lock.
    std::vector<std::unique_ptr<TableLock>> together;
    for (Connection* c : {&OssiraConnection, &SystemConnection}) {
        QSet<QString> exclusive;
        for (const Table* t : opened)
            if (t->connection() == c && t->exclusive())
                exclusive.insert(Connection::normalizeTableName(t->tableName()).toUpper());
        QStringList names;
        for (const Table* t : opened)
            if (t->connection() == c && !exclusive.contains(Connection::normalizeTableName(t->tableName()).toUpper()))
                names << t->tableName();
        if (c->isConnected() && !names.isEmpty())
            together.push_back(c->engine().lockTablesTogether(names));
    }
    for (Table* t : opened)
        t->open();
    together.clear();
    TblPatient.afterScroll = patAfter;
    TblPatient.beforeScroll = patBefore;
    TblPatPreg.afterScroll = pregAfter;
}

void TDM::readYesNoTexts() {
    const std::pair<int, QString*> rows[] = {{1, &YesText}, {0, &NoText}, {-1, &DontKnowText}};
    for (const auto& [id, text] : rows)
        if (TblYesNo.locate("YesNo_ID", id))
            *text = TblYesNo["Description"].asString();
}

void TDM::readMemberTexts() {
    readYesNoTexts();
    const std::pair<int, QString*> nasal[] = {
        {1, &NasalBoneText1}, {0, &NasalBoneText0}, {-1, &NasalBoneTextUnknown}};
    for (const auto& [id, text] : nasal)
        if (tblNasalBone.locate("ID", id))
            *text = tblNasalBone["Name"].asString();

    if (Settings.Language.Specialversion == 424) {
        YesText = "OUI";
        NoText = "NON";
        DontKnowText = "?";
        readYesNoTexts();
        const struct {
            QString* member;
            const char* fallback;
            int interpretId;
        } codes[] = {
            {&StatementCode24, "Y38", 24}, {&StatementCode21, "Y35", 21}, {&StatementCode18, "Y30", 18},
            {&StatementCode23, "Y37", 23}, {&StatementCode20, "Y32", 20}, {&StatementCode17, "Y29", 17},
            {&StatementCode22, "Y36", 22}, {&StatementCode19, "Y31", 19}, {&StatementCode16, "Y28", 16},
            {&StatementCode25, "Y34", 25}, {&StatementCode26, "Y33", 26},
        };
        for (const auto& c : codes) {
            *c.member = QString::fromLatin1(c.fallback);
            if (InterpretTable.locate("Interpret_ID", c.interpretId))
                *c.member = InterpretTable["InterpretationText"].asString();
        }
    }
    InterpretTable.close();
    TblInterPretDetail.close();
}

DataSource* TDM::DataSourceByName(const QString& Name) const {
    for (DataSource* s : {&SrcPat, &SrcPatPreg, &SrcPatMark, &SrcPatBirth, &SrcPatScan, &SrcPatRisk, &srcPatMisc})
        if (s->name().compare(Name, Qt::CaseInsensitive) == 0)
            return s;
    return nullptr;
}

std::vector<Table*> TDM::recordTablesInLinkOrder() const {
    return {&TblPatient, &tblPatMisc, &TblPatPreg, &TblPatMark, &TblPatScan, &TblPatRisk, &TblPatBirth};
}

bool TDM::HoldsSecondPatient() {
    Query q(&OssiraConnection, QStringLiteral("look for a second patient"));
    q.setSql(QStringLiteral("SELECT Pat_ID FROM OsPatient LIMIT 2"));
    q.beforeOpen = EnableQueryEncryption;
    q.open();
    int rows = 0;
    for (; !q.eof() && rows < 2; q.next())
        ++rows;
    return rows > 1;
}

bool TDM::HoldsEmptyExamination(std::optional<qint64> keepPatId) {
    Query q(&OssiraConnection, QStringLiteral("look for examinations that hold nothing"));
    q.setSql(EmptyExaminationProbeSql(OssiraConnection.engine(),
                                      keepPatId ? QStringLiteral("p.Pat_ID <> :keep") : QString()));
    if (keepPatId)
        q.setParam(QStringLiteral("keep"), *keepPatId);
    q.beforeOpen = EnableQueryEncryption;
    q.open();
    return !q.isEmpty();
}

std::vector<qint64> TDM::EmptyExaminationPatients(std::optional<qint64> keepPatId) {
    std::vector<qint64> ids;
    if (!HoldsEmptyExamination(keepPatId))
        return ids;
    Query q(&OssiraConnection, QStringLiteral("find the examinations that hold nothing"));
    q.setSql(EmptyExaminationPatientsSql(OssiraConnection.engine(),
                                         keepPatId ? QStringLiteral("p.Pat_ID <> :keep") : QString()));
    if (keepPatId)
        q.setParam(QStringLiteral("keep"), *keepPatId);
    q.beforeOpen = EnableQueryEncryption;
    q.setForwardOnly(true);
    q.open();
    for (; !q.eof(); q.next())
        ids.push_back(q.fields().front()->value().toLongLong());
    return ids;
}

void TDM::DeleteEmptyExaminations(std::optional<qint64> keepPatId) {
    Engine& engine = OssiraConnection.engine();
    Query& purge = keepPatId ? qry_LeereLoeschen : AdsQuery1;
    std::vector<std::unique_ptr<platform::db::TableLock>> locks;
    OssiraConnection.inTransaction([&] {
        // Asked once first: a database without such examinations runs
        // nothing more.
        const std::vector<qint64> empty = EmptyExaminationPatients(keepPatId);
        if (empty.empty())
            return;
        // Every row of them locked as an edit locks it: an examination of
        // which another program holds a row (it edits the row, or has just
        // made the examination) is its own, and stays. The locks are held
        // until the transaction has ended.
        std::vector<qint64> patientOfRow;
        const auto rows = ExaminationRowsOf(engine, empty, &patientOfRow);
        std::vector<std::pair<QString, qint64>> lockRows;
        for (const auto& [table, key] : rows)
            lockRows.emplace_back(Connection::normalizeTableName(table), key);
        locks = engine.lockRows(lockRows);
        QSet<qint64> held;
        for (size_t i = 0; i < locks.size(); ++i)
            if (!locks[i])
                held.insert(patientOfRow[i]);
        std::vector<qint64> free;
        for (const qint64 id : empty)
            if (!held.contains(id))
                free.push_back(id);
        if (!free.empty()) {
            purge.setSql(EmptyExaminationPurgeSql(engine, free));
            ExecuteWithStatementPasswords(purge);
        }
    });
    engine.unlockRows(locks);
}

void TDM::ClaimNewExamination() {
    m_claim.reset();
    if (TblPatient.isEmpty())
        return;
    const qint64 patId = TblPatient["Pat_ID"].value().toLongLong();
    auto locks = OssiraConnection.engine().lockRows({{TblPatient.tableName(), TblPatient.bookmark().key}});
    if (locks.empty() || !locks.front()) {
        // Never for a new row; without the hold the record is as any other.
        qWarning("hold the new record: its patient row is locked by another connection");
        return;
    }
    m_claim = std::move(locks.front());
    m_claimedPatId = patId;
}

void TDM::EndExaminationClaim() { m_claim.reset(); }

void TDM::endClaimWhenFilled() {
    if (!m_claim)
        return;
    // A new record that holds something is a record like any other; the
    // hold of an empty one stays. A failed look keeps the hold, which costs
    // the other workstations no more than the edit of that one row.
    try {
        Query q(&OssiraConnection, QStringLiteral("look whether the new record holds something"));
        q.setSql(EmptyExaminationProbeSql(OssiraConnection.engine(), QStringLiteral("p.Pat_ID = :only")));
        q.setParam(QStringLiteral("only"), m_claimedPatId);
        q.beforeOpen = EnableQueryEncryption;
        q.open();
        if (q.isEmpty()) // filled, or gone
            m_claim.reset();
    } catch (const std::exception& e) {
        qWarning().noquote() << "look whether the new record holds something:" << QString::fromLocal8Bit(e.what());
    }
}

} // namespace ossira5
