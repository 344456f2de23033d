/*
 * Carries an analyser import from the download lines to the saved results in five steps that must
 * run in order. The first copies the usable lines into the work table; the later ones work on its
 * rows, put what they cannot settle to the TImportAnswers and write the decisions back, and the
 * last one saves. A step that returns false stops the chain in the driver, which tells the user
 * why. The settings, the form and the siblings found by the first step are shared through the
 * TImportRun. A refused row is not deleted but marked by kNotImported in zPatient.
 */
#include "importsteps.h"
#include "importdatamodule.h"

#include "core/globals.h"
#include "core/translation.h"

#include "db/connectionlost.h"
#include "db/dberror.h"
#include "ui/dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSysInfo>

namespace ossira5 {

using platform::ui::Dialogs;

namespace {
// Download lines read at a time by step 1.
constexpr size_t kDownloadPage = 1000;
} // namespace

TImportRun::TImportRun(TdmKORDL& dl, TImportAnswers& answers, TImportProgress* progress)
    : m_dl(dl), m_answers(answers), m_progress(progress) {}

// The progress display is optional: with a null m_progress this and the two methods below do
// nothing, so the steps call them without asking.
void TImportRun::show(const QString& text, int rows) {
    if (m_progress)
        m_progress->Show(text, rows);
}
void TImportRun::step() {
    if (m_progress)
        m_progress->Step();
}
void TImportRun::hide() {
    if (m_progress)
        m_progress->Hide();
}

// False means either that there was no line at all or that the user gave up on a group;
// nothingToImport tells the driver which. The choices are settled for every group before the first
// line is copied.
bool TImportRun::RunReplicatesStep() {
    m_dl.ResetReplicants();
    if (settings.runPreDownload) {
        m_dl.RunPreDownloadScript();
    } else if (const QString script = m_dl.PreDownloadScriptPath(); QFileInfo::exists(script)) {
        // A laboratory that relies on its site script learns why it did not run.
        Dialogs::warning(GetText(633007, QStringLiteral("The site script %1 was not run: the setting \"Run "
                                                        "PreDownload.sql\" (Import/Export) is off."))
                             .arg(QDir::toNativeSeparators(script)));
    }
    m_dl.LoadAnalyteNameMap();
    m_dl.EmptyWorkTable();

    // The lines are read a page at a time; only the keys of all of them (with
    // the hash of each one's replicate key) and the lines that may be
    // replicates are held.
    const TDownloadLineKeys identities = m_dl.DownloadLineKeys(settings.useLabId);
    // A reference into `identities`, which therefore has to live as long as forEachPage is used.
    const std::vector<qint64>& keys = identities.keys;
    nothingToImport = keys.empty();
    if (nothingToImport)
        return false;
    // With 2500 keys the pages start at 0, 1000 and 2000. `visit` gets a page it may change, as
    // the copying below does when it drops lines.
    const auto forEachPage = [&](const std::function<void(std::vector<TKvtLine>&)>& visit) {
        for (size_t from = 0; from < keys.size(); from += kDownloadPage) {
            std::vector<TKvtLine> page = m_dl.ReadDownloadLines(keys, from, kDownloadPage);
            visit(page);
        }
    };
    show(QStringLiteral("Searching for replicates..."), static_cast<int>(keys.size()));
    {
        // A line whose replicate key's hash occurs once has no replicate; the
        // lines of the hashes met more often are grouped by their keys.
        QHash<size_t, int> met;
        // replicateHashes runs parallel to keys: entry i belongs to keys[i]. Hashes 7, 9, 7 make
        // the first and third line candidates. Two different keys with the same hash only cause
        // some extra lines to be read, since the hash merely preselects.
        for (size_t h : identities.replicateHashes)
            ++met[h];
        std::vector<qint64> candidates;
        for (size_t i = 0; i < keys.size(); ++i)
            if (met.value(identities.replicateHashes[i]) > 1)
                candidates.push_back(keys[i]);
        lines = m_dl.ReadDownloadLines(candidates, 0, candidates.size());
    }
    // `lines` holds the candidates only, so the indexes in a group and the user's pick count
    // within `lines`, not within `keys`.
    groups = GroupReplicates(lines, settings.useLabId);
    hide();

    std::vector<int> chosen;
    for (const TReplicateGroup& g : groups) {
        const int pick = m_answers.ChooseReplicate(g, lines);
        // An answer that is not a line of this very group is treated like -1, so a wrong index
        // never reaches the copying. With three groups and the second one given up, `chosen`
        // becomes the first pick, -1, -1: one entry for each group, as in the complete case.
        if (pick < 0 || std::find(g.lines.begin(), g.lines.end(), pick) == g.lines.end()) {
            // The group numbers stay in the download table until the next import resets them.
            chosen.resize(groups.size(), -1);
            m_dl.WriteReplicants(lines, groups, chosen);
            return false;
        }
        chosen.push_back(pick);
    }
    m_dl.WriteReplicants(lines, groups, chosen);

    // The lines of the groups that were not chosen go with the chosen one.
    siblings = CopyUsableLines(lines, groups, chosen, settings.useLabId).siblings;
    // One set for all the groups, because the lines of a group may lie on different pages.
    QSet<qint64> notChosen;
    for (const auto& [pick, others] : siblings)
        for (qint64 k : others)
            notChosen.insert(k);
    unreadable.clear();
    show(QStringLiteral("Copying results..."), static_cast<int>(keys.size()));
    // The transaction spans all the pages rather than one each, so the copying counts as a single
    // piece of work.
    m_dl.Main.OssiraConnection.inAllOrNothingTransaction([&] {
        forEachPage([&](std::vector<TKvtLine>& page) {
            std::erase_if(page, [&](const TKvtLine& l) { return notChosen.contains(l.key); });
            // No groups are passed: the lines not chosen have just been erased, and the chosen one
            // is copied like a line without replicates. The indexes in out.unreadable refer to the
            // page after that erasing.
            const TReplicatesOutcome out = CopyUsableLines(page, {}, {}, settings.useLabId);
            m_dl.CopyToWorkTable(out.rows, out.copiedLines);
            for (int i : out.unreadable) {
                const TKvtLine& l = page[static_cast<size_t>(i)];
                unreadable << QStringLiteral("%1 %2 %3 %4: \"%5\"")
                                  .arg(Identification(l, settings.useLabId), l.lastname, l.firstname, l.analyt,
                                       l.result);
            }
            for (size_t i = 0; i < page.size(); ++i)
                step();
        });
    });
    hide();
    if (!unreadable.isEmpty())
        Dialogs::warning(GetText(633002, QStringLiteral("These analyser results are not numbers and were not "
                                                        "imported; they stay in the download table:")) +
                         QLatin1Char('\n') + unreadable.join(QLatin1Char('\n')));
    return true;
}

// Each round asks the database again for the first disagreeing rows, so the loop ends when it
// finds none. The write inside the loop is what moves it on: without it the same rows would come
// back.
bool TImportRun::RunInconsistencyStep() {
    // The identifications whose rows disagree are found by the database; only
    // the rows of the case the user settles are read.
    show(QStringLiteral("Searching for inconsistencies..."), 1);
    const auto codeExists = [this](const QString& code) { return m_dl.PatientCodeExists(code); };
    bool goOn = true;
    for (std::vector<TWorkRow> rows = m_dl.FirstInconsistentRows(); !rows.empty();
         rows = m_dl.FirstInconsistentRows()) {
        // Has to be copied before the case is built, as the case changes `rows`; the set form
        // compares against it to write the changed rows only.
        const std::vector<TWorkRow> asRead = rows;
        // The indexes 0 to n-1: all the rows read belong to this one case.
        std::vector<int> group(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            group[i] = static_cast<int>(i);
        TInconsistencyCase c(rows, group, codeExists);
        const bool settled = m_answers.ResolveInconsistency(c);
        // What the user decided stays, also when the import ends here.
        m_dl.UpdateWorkRows(rows, form == TImportForm::Set ? &asRead : nullptr);
        if (!settled) {
            goOn = false;
            break;
        }
        // An answer of true with the case still open would bring the same rows again without end.
        // The exception ends the run instead, and the driver reports it as a failure.
        if (!c.Settled())
            throw std::logic_error("the inconsistency of an identification was left unsettled");
    }
    step();
    hide();
    return goOn;
}

// A row without a known patient, or one that agrees with its patient, is assigned silently. The
// user is asked once for each identification in conflict, and that answer is reused for its other
// conflicting rows, also on later pages, since `decided` lives outside the walk.
bool TImportRun::RunAssignmentStep() {
    show(QStringLiteral("Assigning patients..."), m_dl.WorkRowCount());
    const auto codeExists = [this](const QString& code) { return m_dl.PatientCodeExists(code); };
    // What the user decided for an identification holds for its other rows.
    struct Decision {
        TMismatchOption option;
        TPatientInfo patient;
        QString newId;
    };
    QHash<QString, Decision> decided;
    bool goOn = true;
    walkWorkRows([&](std::vector<TWorkRow>& rows) {
        // The set form fetches the patients of the whole page at once, by its first and last row
        // id; line by line they are looked up row by row. walkWorkRows passes no empty page, so
        // front() and back() exist.
        const QHash<QString, TPatientInfo> patients = form == TImportForm::Set
                                                          ? m_dl.PatientsOfWorkRows(rows.front().id, rows.back().id)
                                                          : QHash<QString, TPatientInfo>();
        const auto patientOf = [&](const QString& code) -> std::optional<TPatientInfo> {
            if (form == TImportForm::LineByLine)
                return m_dl.FindPatientByCode(code);
            if (const auto it = patients.find(code); it != patients.end())
                return *it;
            return std::nullopt;
        };
        // The identification of an imported row: of this page as it stands,
        // or of any other row as the work table holds it.
        const auto importedIdExists = [&](const QString& id) {
            // The rows of this page may carry IDs given a moment ago and not yet written, so they
            // are compared in memory before the table is asked.
            for (const TWorkRow& r : rows)
                if (r.patId.compare(id, Qt::CaseInsensitive) == 0)
                    return true;
            return m_dl.WorkRowIdExists(id, rows.front().id, rows.back().id);
        };
        for (TWorkRow& row : rows) {
            step();
            if (row.zPatient == kNotImported)
                continue;
            // Taken before the assignment, which may give the row another ID. Upper case lets
            // "ab12" and "AB12" share one decision.
            const QString identity = row.patId.toUpper();
            const std::optional<TPatientInfo> patient = patientOf(row.patId);
            if (!patient || !AssignmentConflicts(row, *patient)) {
                AssignWithoutQuestion(row, patient);
                continue;
            }
            if (auto it = decided.find(identity); it != decided.end()) {
                ApplyAssignment(row, it->option, it->patient, it->newId);
                continue;
            }
            QString proposed;
            int idError = 0;
            // Asks until the answer can be used: no option shows the dialog again, and a refused
            // new ID shows it with that ID and the error number. Only ImportWithID needs the
            // check.
            for (;;) {
                const TImportAnswers::TMismatchAnswer a =
                    m_answers.ShowMismatchDialog(row, *patient, proposed, idError);
                if (a.cancelled) {
                    // The break leaves the question loop only, so goOn is tested once more below
                    // to leave the rows too. Rows assigned earlier on the page are still written
                    // by walkWorkRows.
                    goOn = false;
                    break;
                }
                if (a.option == TMismatchOption::None)
                    continue;
                if (a.option == TMismatchOption::ImportWithID) {
                    idError = CheckNewPatientID(a.newId, codeExists, importedIdExists);
                    if (idError != 0) {
                        proposed = a.newId;
                        continue;
                    }
                }
                ApplyAssignment(row, a.option, *patient, a.newId);
                decided.insert(identity, {a.option, *patient, a.newId.trimmed()});
                break;
            }
            if (!goOn)
                break;
        }
        return goOn;
    });
    hide();
    return goOn;
}

// Compares each assigned row with the value stored in the nearest sample of its patient and asks
// only where the two differ.
bool TImportRun::RunExistingValuesStep() {
    show(QStringLiteral("Comparing results..."), m_dl.WorkRowCount());
    bool goOn = true;
    walkWorkRows([&](std::vector<TWorkRow>& rows) {
        QHash<qint64, std::vector<TStoredSample>> samplesOf;
        if (form == TImportForm::Set)
            samplesOf = m_dl.StoredSamplesOfWorkRows(rows.front().id, rows.back().id);
        for (TWorkRow& row : rows) {
            step();
            if (row.zPatient <= 0)
                continue;
            // Line by line, a patient's samples are read at the first of its rows on the page and
            // kept for the others. In the set form a patient missing from the page's result has no
            // samples, so an empty list is entered and no further query is made.
            auto it = samplesOf.find(row.zPatient);
            if (it == samplesOf.end())
                it = samplesOf.insert(row.zPatient, form == TImportForm::Set ? std::vector<TStoredSample>()
                                                                             : m_dl.StoredSamples(row.zPatient));
            const int s = NearestSample(*it, row.date);
            const int marker = AnalyteIndex(m_dl.AnalyteNameMap, row.analytName);
            // Without a sample or a known marker there is nothing to compare and the row stays as
            // it is. The test must come before the casts below, where -1 would become a huge
            // index.
            if (s < 0 || marker < 0)
                continue;
            const double stored = (*it)[static_cast<size_t>(s)].values[static_cast<size_t>(marker)];
            if (!ValuesDiffer(row.analyt, stored))
                continue;
            const std::optional<bool> useImported = m_answers.ExistingValue(row, stored);
            // Tests for a missing answer, not for false: false is a valid answer, keeps the stored
            // value and takes the row out of the import below.
            if (!useImported) {
                goOn = false;
                break;
            }
            if (*useImported)
                row.delRisk = 1;
            else
                row.zPatient = kNotImported;
        }
        return goOn;
    });
    hide();
    return goOn;
}

// The ranges are checked before the user sees the rows, and saving happens only after Validate
// returned true.
bool TImportRun::RunValidationStep() {
    const TValueRanges ranges = ReadValueRanges(m_dl.Main.TblConfig);
    // The set form leaves the check to the database and reads no rows here; the other form
    // computes `accepted` for each row and lets walkWorkRows write it.
    if (form == TImportForm::Set) {
        // One statement a marker.
        show(QStringLiteral("Checking data ranges..."), 1);
        m_dl.CheckValueRanges(ranges);
        step();
    } else {
        show(QStringLiteral("Checking data ranges..."), m_dl.WorkRowCount());
        walkWorkRows([&](std::vector<TWorkRow>& rows) {
            for (TWorkRow& row : rows) {
                step();
                // A row already refused keeps its `accepted` as it was.
                if (row.zPatient != kNotImported)
                    row.accepted = CheckValueRange(m_dl.AnalyteNameMap, ranges, row.analytName, row.analyt);
            }
            return true;
        });
    }
    hide();
    bool ok = false;
    {
        // The rows a page at a time; what the user changes is written at once.
        TWorkTableRows rows(m_dl, form == TImportForm::Set);
        TValidation validation(rows);
        // Only `ok` leaves this block: the validation and its row pages are gone before the saving
        // starts.
        ok = m_answers.Validate(validation);
    }
    if (!ok)
        return false;
    // `siblings` comes from the first step, so both steps must run on the same TImportRun.
    saved = SaveImportedRows(m_dl, settings, siblings, m_progress, form);
    if (m_dl.Main.QryPatList.active())
        m_dl.Main.RefreshPatientList(QString(), QString(), QString(), QString());
    return true;
}

// Pages by the last id seen rather than by a row count: after a page ending at id 240 the next one
// starts beyond 240, whatever gaps there are. This relies on pages in ascending id order.
void TImportRun::walkWorkRows(const std::function<bool(std::vector<TWorkRow>&)>& visit) {
    for (qint64 after = 0;;) {
        std::vector<TWorkRow> rows = m_dl.ReadWorkRowPage(after);
        if (rows.empty())
            return;
        // Noted before `visit` gets the rows, so its changes cannot shift the start of the next
        // page.
        after = rows.back().id;
        const std::vector<TWorkRow> asRead = rows; // the texts shared, not copied
        // The result is kept until the page is written: a visit that ends the walk still has its
        // changes saved.
        const bool goOn = visit(rows);
        // Line by line every row is written; in the set form the rows changed.
        m_dl.UpdateWorkRows(rows, form == TImportForm::Set ? &asRead : nullptr);
        if (!goOn)
            return;
    }
}

QString ImportHolderName() {
    // Without a user on a host named LAB2 the text is "(no user) at LAB2".
    const QString user = CurrentUserName.isEmpty() ? QStringLiteral("(no user)") : CurrentUserName;
    return user + QStringLiteral(" at ") + QSysInfo::machineHostName();
}

namespace {

QString errorText(const std::exception& e) {
    if (const auto* db = dynamic_cast<const platform::db::DbError*>(&e))
        return db->text();
    // what() is a byte string, read here in the local encoding; a DbError brings its own text.
    return QString::fromLocal8Bit(e.what());
}

// Closes the import's datasets and gives the work table up however the run ends.
struct RunClosed {
    TdmKORDL& dl;
    // The destructor also runs while an exception is passing, and one escaping from here would
    // terminate the program, so an error of EndRun is swallowed. The datasets are closed outside
    // the try and thus also after such an error.
    ~RunClosed() {
        try {
            dl.EndRun();
        } catch (...) {
            // Closing below ends the lock; the holder row only names it.
        }
        dl.CloseImportDataSets();
    }
};

} // namespace

TImportResult KORVENTADownload(TdmKORDL& dl, TImportAnswers& answers, TImportProgress* progress,
                               const std::optional<TImportSettings>& settings, TImportForm form) {
    // The record on screen is saved first: the saving moves the record tables.
    if (!dl.Main.PostAll())
        return TImportResult::RecordNotSaved;
    try {
        dl.BeginRun(ImportHolderName());
    } catch (const TImportBusy& busy) {
        Dialogs::message(GetText(633000, QStringLiteral("The analyser import is running at another workstation "
                                                        "(%1). Start it again when that import has finished."))
                             .arg(busy.holder));
        return TImportResult::Busy;
    } catch (const std::exception& e) {
        Dialogs::error(QStringLiteral("start the analyser import: ") + errorText(e));
        return TImportResult::Failed;
    }
    // Created only once BeginRun has succeeded, so the early returns above do not give up a work
    // table held by another workstation. Being declared before `run`, it is destroyed after it.
    RunClosed closed{dl};
    TImportRun run(dl, answers, progress);
    run.form = form;
    try {
        // Inside the try, so that a failure to read the settings is reported like one in a step.
        run.settings = settings ? *settings : ReadImportSettings(dl.Main.TblConfig);
        const bool finished = run.RunReplicatesStep() && run.RunInconsistencyStep() && run.RunAssignmentStep() &&
                              run.RunExistingValuesStep() && run.RunValidationStep();
        // Must be asked before the general case below, because an empty download table also makes
        // the first step return false and would be reported as ended by the user.
        if (!finished && run.nothingToImport) {
            Dialogs::message(GetText(633006, QStringLiteral("There are no analyser results to import.")));
            return TImportResult::NothingToImport;
        }
        if (!finished) {
            Dialogs::message(GetText(350149, QStringLiteral("Import user-terminated")));
            return TImportResult::Cancelled;
        }
    } catch (const std::exception& e) {
        // An exception skips the hide() of the step it came from, so the progress is taken down
        // here before a message appears.
        if (progress)
            progress->Hide();
        if (platform::db::lostConnectionOf(e)) {
            Dialogs::error(platform::db::operationErrorText(
                {}, e, platform::db::LostOutcome::NothingSaved,
                QStringLiteral("The analyser's results not stored stay for the next import.")));
            return TImportResult::Failed;
        }
        Dialogs::error(GetText(633003, QStringLiteral("The analyser import failed; nothing was stored and the "
                                                      "analyser's results stay for the next import.")) +
                       QLatin1Char('\n') + errorText(e));
        return TImportResult::Failed;
    }
    QString text = GetText(350150, QStringLiteral("The Download procedure has been finished successfully.")) +
                   QLatin1Char('\n') +
                   GetText(350151, QStringLiteral("The validated records were stored in the OSSIRA database."));
    // Skipped rows do not change the result: the run still counts as Finished, and only the
    // message mentions them.
    if (run.saved.skipped > 0)
        text += QLatin1Char('\n') +
                GetText(633001, QStringLiteral("%1 validated results were not stored: their patient no longer exists "
                                               "or their analyte is none of the markers. They stay for the next "
                                               "import."))
                    .arg(run.saved.skipped);
    Dialogs::message(text);
    return TImportResult::Finished;
}

} // namespace ossira5
