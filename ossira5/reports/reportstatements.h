#pragma once
// The written part of the patient report: the comments, the interpretation
// statements of the rule groups (interpret.h) in the template's statement
// memos, the NT statement and its copy appended to the trisomy 21 memo.
// Statements are composed in a document of their own and moved into the
// memos in memory.
#include <QFont>
#include <QTextCharFormat>
#include <QTextDocument>
#include <functional>
#include <memory>
#include <optional>

namespace platform::db {
class Dataset;
}
namespace platform::report {
class Element;
}

namespace ossira5 {

class Tf_reptriple;
class TInterpreter;

// The colour of a statement colour code 1 to 17; none for other codes (the
// colour stays as it is).
std::optional<QColor> StatementColor(int code);

// Sets the format of the next statement from a rule row (Bold, FontColor):
// bold alone, or bold removed with the other styles kept; the colour of the
// code; the family and size of the report font when there is one.
void ApplyStatementStyle(QTextCharFormat& format, platform::db::Dataset& rule, const QFont* reportFont);

// `text` as a new paragraph at the end of `doc` in `format` (the first
// paragraph of an empty document).
void AppendParagraph(QTextDocument& doc, const QString& text, const QTextCharFormat& format);
// Replaces the content of `target` by that of `source`, formats kept.
void CopyDocument(QTextDocument& target, const QTextDocument& source);

class TReportStatements {
public:
    explicit TReportStatements(Tf_reptriple& report);
    ~TReportStatements();
    TReportStatements(const TReportStatements&) = delete;
    TReportStatements& operator=(const TReportStatements&) = delete;

    // Every text of the report in its order: the comments, Memo_Tri21 ("t21"
    // then "stat"), Memo_Tri18, Memo_NTD, Memo_Allg, Memo_Korrfaktor, the NT
    // statement in Memo_FMF and its copy appended to Memo_Tri21.
    void FillReportStatements();
    // Appends the statements of one test code to the composed text and
    // gives the memo the result: one statement for each active group, asked
    // for with the group's first rule row and styled by it.
    void FillStatementMemo(platform::report::Element& memo, const QString& test);
    void ReopenInterpretQuery();
    // While set (a batch), the rule tables are read once and their rows kept
    // for every report until it is cleared; cleared, every report reads them
    // once.
    void KeepRules(bool keep);
    void FillNTStatement(platform::report::Element& memo);
    void FillCommentMemos();

    // Where a statement whose rule failed is announced: a modal warning when
    // unset; a batch collects them to show once at its end.
    std::function<void(const QString&)> OnStatementWarning;

    // The composed statements (the last one until the next step clears them).
    QTextDocument RichEdit1;
    QTextDocument RichEdit2;

private:
    // The font of the template's var_calc; null without one.
    const QFont* reportFont() const;
    void clearComposed();
    void fillTestMemo(const char* memoName, std::initializer_list<const char*> tests, bool reopen);
    void mergeNTStatement();

    Tf_reptriple& m_report;
    std::unique_ptr<TInterpreter> m_interpreter;
    bool m_keepRules = false;
    bool m_rulesRead = false; // the rule query was opened for this report (or batch)
    QTextCharFormat m_insertion; // the format at RichEdit1's insertion point
};

} // namespace ossira5
