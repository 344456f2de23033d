/*
 * Fills the text memos of the patient report from comment fields, interpretation rules and the NT
 * statement. FillReportStatements runs the steps in a fixed order: comments, one memo after
 * another for the test codes, then the NT texts. Statements are composed in RichEdit1 with the
 * running format m_insertion and then copied into the memo, so every step that composes must first
 * clear or replace what the step before it left there. The rule query and the interpreter are
 * shared by all steps, and m_keepRules decides whether they outlive one report.
 */
#include "reportstatements.h"

#include "interpret.h"
#include "patientreport.h"
#include "statementformat.h"

#include "core/dm.h"
#include "core/tablepasswords.h"
#include "core/translation.h"

#include "db/query.h"
#include "db/table.h"
#include "report/report.h"
#include "ui/dialogs.h"

#include <QGuiApplication>
#include <QPalette>
#include <QTextCursor>
#include <QTextDocumentFragment>

namespace ossira5 {

using platform::db::Dataset;
using platform::db::Query;
using platform::report::Element;
using platform::ui::Dialogs;

// Codes 1 to 15 index the table from zero, so code 9 takes colors[8], which is pure red. Codes 16
// and 17 depend on the current palette, and any other code, 0 included, gives no colour.
std::optional<QColor> StatementColor(int code) {
    static const QRgb colors[] = {
        qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(128, 128, 0), qRgb(0, 0, 128),    qRgb(128, 0, 128),
        qRgb(0, 128, 128),   qRgb(128, 128, 128), qRgb(192, 192, 192), qRgb(255, 0, 0), qRgb(0, 255, 0),
        qRgb(255, 255, 0),   qRgb(0, 0, 255),   qRgb(255, 0, 255), qRgb(0, 255, 255),  qRgb(255, 255, 255),
    };
    if (code >= 1 && code <= 15)
        return QColor(colors[code - 1]);
    // QGuiApplication::palette needs a GUI application; under a plain QCoreApplication, or with no
    // application object, a default palette stands in.
    if (code == 16 || code == 17) {
        // The system colours of the desktop and of tool tips.
        const QPalette palette = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                     ? QGuiApplication::palette()
                                     : QPalette();
        return palette.color(code == 16 ? QPalette::Window : QPalette::ToolTipBase);
    }
    return std::nullopt;
}

// Changes the format in place and leaves alone what the rule does not set. As FillStatementMemo
// passes m_insertion each time, a rule without a valid colour code takes the colour of the
// statement before it: after a red statement, one with code 0 is red too.
void ApplyStatementStyle(QTextCharFormat& format, Dataset& rule, const QFont* reportFont) {
    if (rule[QStringLiteral("Bold")].asBoolean()) {
        format.setFontWeight(QFont::Bold);
        format.setFontItalic(false);
        format.setFontUnderline(false);
        format.setFontStrikeOut(false);
    } else {
        format.setFontWeight(QFont::Normal);
    }
    if (const auto color = StatementColor(rule[QStringLiteral("FontColor")].asInteger()))
        format.setForeground(*color);
    if (reportFont) {
        format.setFontFamilies({reportFont->family()});
        format.setFontPointSize(reportFont->pointSizeF());
    }
}

// The block is inserted only when there is text already, so the first paragraph gets no blank line
// above it. Appending an empty text to an empty document leaves it empty, and the next call still
// starts at the top.
void AppendParagraph(QTextDocument& doc, const QString& text, const QTextCharFormat& format) {
    QTextCursor c(&doc);
    c.movePosition(QTextCursor::End);
    if (!doc.isEmpty())
        c.insertBlock(QTextBlockFormat(), format);
    c.insertText(text, format);
}

// The two documents must be different ones, because the target is cleared before the source is
// read. An empty source leaves the target empty.
void CopyDocument(QTextDocument& target, const QTextDocument& source) {
    target.clear();
    if (source.isEmpty())
        return;
    QTextCursor c(&target);
    c.insertFragment(QTextDocumentFragment(&source));
}

TReportStatements::TReportStatements(Tf_reptriple& report) : m_report(report) {}

TReportStatements::~TReportStatements() = default;

// Points into the template's element and is not owned; it must not be kept beyond the life of that
// element.
const QFont* TReportStatements::reportFont() const {
    const Element* calc = m_report.Component(QStringLiteral("var_calc"));
    return calc ? &calc->font : nullptr;
}

// Text and format are reset together; otherwise the first statement of a memo could inherit the
// colour or italics of the last one in the memo before. RichEdit2 is not touched.
void TReportStatements::clearComposed() {
    RichEdit1.clear();
    m_insertion = QTextCharFormat();
}

// Both switching on and switching off forget the rows, so a batch starts with a fresh read and
// nothing read for it is used afterwards.
void TReportStatements::KeepRules(bool keep) {
    m_keepRules = keep;
    m_rulesRead = false;
    m_interpreter.reset();
}

void TReportStatements::ReopenInterpretQuery() {
    Query& q = m_report.dm().InterpretQuery;
    // The rules are read once for a report, or once for a batch of them.
    if (m_rulesRead && q.active())
        return;
    // Set before the attempt, yet a failed open is tried again by the next memo, because the early
    // return above also asks for an active query.
    m_rulesRead = true;
    try {
        if (q.active())
            q.close();
        // "Group" is a keyword of SQL: quoted. The rows of a group in the order of their ids.
        q.setSql(QStringLiteral("SELECT * FROM Interpret WHERE GroupActive = TRUE ORDER BY \"Group\", Interpret_ID"));
        q.open();
    } catch (const std::exception&) {
        // Without the rules the memos get no statements.
        if (q.active())
            q.close();
    }
}

// Does not clear RichEdit1, so calls for several tests add up. For Memo_Tri21 the memo first gets
// the t21 statements, then the second call replaces them with the t21 and stat statements
// together.
void TReportStatements::FillStatementMemo(Element& memo, const QString& test) {
    RichEdit1.setTextWidth(memo.rect.width());
    Query& q = m_report.dm().InterpretQuery;
    if (q.active()) {
        Dataset& preg = m_report.dm().TblPatPreg;
        const int patId = preg.isEmpty() ? 0 : preg[QStringLiteral("Pat_ID")].asInteger();
        int lastGroup = -1;
        for (q.first(); !q.eof() && !q.isEmpty(); q.next()) {
            // Rows with the groups 3, 3, 5 lead to two requests, one for 3 and one for 5.
            const int group = q[QStringLiteral("Group")].asInteger();
            // A group is asked for with its first row only (its later rows
            // could give no statement any more).
            if (group == lastGroup)
                continue;
            lastGroup = group;
            QString statement;
            QString warning; // the reason the statement is left out
            const auto leftOut = [&] {
                return QStringLiteral("The interpretation statement of group %1 (%2) is left out of the report")
                    .arg(group)
                    .arg(test);
            };
            // A failure costs only the statement of this group; the loop goes on with the next.
            // The handler for std::exception stands last because the first one that matches is
            // taken.
            try {
                statement = m_interpreter->GetInterpretationStatement(patId, group, test);
            } catch (const StatementFormatError& e) {
                warning = leftOut() + QStringLiteral(": its format does not fit its values.\n") + e.message();
            } catch (const InterpretError& e) {
                warning = leftOut() + QStringLiteral(".\n") + e.message();
            } catch (const std::exception& e) {
                warning = leftOut() + QStringLiteral(".\n") + QString::fromLocal8Bit(e.what());
            }
            const bool failed = !warning.isEmpty();
            if (failed) {
                if (OnStatementWarning)
                    OnStatementWarning(warning);
                else
                    Dialogs::warning(warning);
            }
            if (!failed && !statement.isEmpty()) {
                // The running format changes only when a statement is really added, so failed and
                // empty ones have no effect on the style of later ones.
                ApplyStatementStyle(m_insertion, q, reportFont());
                AppendParagraph(RichEdit1, statement, m_insertion);
            }
        }
    }
    // Done also when the query is not active; the memo then gets what was composed so far, which
    // is nothing after clearComposed.
    CopyDocument(memo.document(), RichEdit1);
}

void TReportStatements::fillTestMemo(const char* memoName, std::initializer_list<const char*> tests, bool reopen) {
    // A failure ends this memo's step; the other texts are still filled.
    try {
        Element* memo = m_report.Component(QLatin1String(memoName));
        if (!memo)
            return;
        // The template's own text goes first, so a step that fails early leaves an empty memo. A
        // failure at a later test leaves the result of the tests before it.
        memo->document().clear();
        if (reopen)
            ReopenInterpretQuery();
        clearComposed();
        for (const char* test : tests)
            FillStatementMemo(*memo, QLatin1String(test));
    } catch (const std::exception&) {
    }
}

namespace {

QString translated(int id, const QString& english) {
    QString t = GetText(id, english);
    // A leading ## is not printed: "##Risk" becomes "Risk".
    if (t.startsWith(QLatin1String("##")))
        t.remove(0, 2);
    return t;
}

} // namespace

// Median 1 has two fixed, translated paragraphs. Any other value, also the 0 used without a scan
// row, is looked up by median and language, and without a matching row the memo ends up empty.
void TReportStatements::FillNTStatement(Element& memo) {
    memo.document().clear();
    clearComposed();
    TDM& dm = m_report.dm();
    const int ntMedian = dm.TblPatScan.isEmpty() ? 0 : dm.TblPatScan[QStringLiteral("ID_NTMedian")].asInteger();
    if (ntMedian == 1) {
        AppendParagraph(RichEdit1,
                        translated(350116, QStringLiteral("A combined risk with NT assumes that all ultrasound "
                                                          "measurements were made, using the same protocol as the "
                                                          "Foetal Medicine Foundation.")),
                        m_insertion);
        AppendParagraph(RichEdit1,
                        translated(350117, QStringLiteral("The laboratory can not be hold responsible for their "
                                                          "impact on the risk assessment ! Calculated risks have no "
                                                          "diagnostic value!")),
                        m_insertion);
    } else {
        const QString language =
            m_report.DoctorLanguage.isEmpty() ? m_report.SavedLanguage : m_report.DoctorLanguage;
        Query q(&dm.OssiraConnection, QStringLiteral("NTStatement"));
        q.beforeOpen = EnableQueryEncryption;
        q.setSql(QStringLiteral("SELECT Statement FROM OsCenterSpecificStatem "
                                "WHERE ID_OsNTMedians = :median AND UPPER(Language) = :language"));
        // Both sides of the language comparison are in upper case, so the spelling of the stored
        // code does not matter.
        q.setParam(QStringLiteral("median"), ntMedian);
        q.setParam(QStringLiteral("language"), language.toUpper());
        q.open();
        if (!q.isEmpty()) {
            q.first();
            AppendParagraph(RichEdit1, q[QStringLiteral("Statement")].asString(), m_insertion);
        }
    }
    CopyDocument(memo.document(), RichEdit1);
}

void TReportStatements::mergeNTStatement() {
    Element* tri21 = m_report.Component(QStringLiteral("Memo_Tri21"));
    Element* nt = m_report.Component(QStringLiteral("Memo_FMFUnsichtbar"));
    if (!tri21 || !nt)
        return;
    nt->rect.setWidth(tri21->rect.width());
    nt->rect.setHeight(tri21->rect.height());
    // Must come before RichEdit1 is loaded with the trisomy 21 text, because FillNTStatement
    // composes in RichEdit1 and clears it.
    FillNTStatement(*nt);
    CopyDocument(RichEdit1, tri21->document());
    CopyDocument(RichEdit2, nt->document());
    const QString ntText = RichEdit2.toPlainText();
    // Without an NT text Memo_Tri21 stays exactly as it was filled.
    if (ntText.isEmpty())
        return;
    // The NT statement joins in the format of the insertion point.
    QTextCursor end(&RichEdit1);
    end.movePosition(QTextCursor::End);
    AppendParagraph(RichEdit1, ntText, end.charFormat());
    CopyDocument(tri21->document(), RichEdit1);
}

void TReportStatements::FillCommentMemos() {
    TDM& dm = m_report.dm();
    const struct {
        const char* memo;
        Dataset* row;
        const char* field;
    } comments[] = {{"Memo_Comment1", &dm.TblPatRisk, "Comment"}, {"Memo_Comment2", &dm.TblPatBirth, "OutcomeComment"}};
    for (const auto& c : comments) {
        Element* memo = m_report.Component(QLatin1String(c.memo));
        if (!memo)
            continue;
        const QString text = c.row->isEmpty() ? QString() : (*c.row)[QLatin1String(c.field)].asString();
        memo->document().setPlainText(text);
        // Formatting comes after setPlainText since it is merged into the characters present.
        // Without var_calc the text keeps the memo's own look.
        if (const QFont* font = reportFont()) {
            QTextCharFormat f;
            f.setFont(*font, QTextCharFormat::FontPropertiesAll);
            if (const Element* calc = m_report.Component(QStringLiteral("var_calc")))
                f.setForeground(calc->color);
            QTextCursor all(&memo->document());
            all.select(QTextCursor::Document);
            all.mergeCharFormat(f);
        }
    }
}

void TReportStatements::FillReportStatements() {
    // Outside a batch each report reads the rules anew, once.
    if (!m_keepRules) {
        m_rulesRead = false;
        m_interpreter.reset();
    }
    // Within a batch the interpreter of the first report is used again; otherwise it was just
    // reset and is made anew.
    if (!m_interpreter)
        m_interpreter =
            std::make_unique<TInterpreter>(m_report.dm().SystemConnection, InterpretRecords::of(m_report.dm()), true);
    FillCommentMemos();
    fillTestMemo("Memo_Tri21", {"t21", "stat"}, true);
    fillTestMemo("Memo_Tri18", {"t18"}, true);
    fillTestMemo("Memo_NTD", {"ntd"}, true);
    fillTestMemo("Memo_Allg", {"allg"}, true);
    // Passes false and so uses the query as the steps before it left it.
    fillTestMemo("Memo_Korrfaktor", {"korr"}, false);
    if (Element* fmf = m_report.Component(QStringLiteral("Memo_FMF")))
        FillNTStatement(*fmf);
    // Must follow the filling of Memo_Tri21, which would otherwise wipe out the appended NT text.
    mergeNTStatement();
    if (!m_keepRules)
        m_interpreter.reset();
}

} // namespace ossira5
