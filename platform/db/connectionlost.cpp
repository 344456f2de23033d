/*
 * Builds the sentences a user reads when a database operation fails. operationErrorText is the
 * entry point: it sorts the error by its type and hands a lost connection to lostConnectionText
 * and a full disk to diskFullText. Both put the outcome between the cause and the advice, and put
 * the engine's own words last. Other errors keep their own text behind the name of the operation.
 */
#include "connectionlost.h"

namespace platform::db {

namespace {
// How the sentence of what a window kept ends, by what the user waits for.
const QString kOnceServerBack = QStringLiteral("once the server is back");
const QString kOnceSpace = QStringLiteral("once there is space on the disk");

// What an operation left, as the sentence of a failure tells it: `partly`
// and `notKnown` are the failure's own words for those two outcomes.
QString outcomeSentence(LostOutcome outcome, const QString& partly, const QString& notKnown) {
    switch (outcome) {
    case LostOutcome::NothingChanged:
        return QStringLiteral("Nothing was changed.");
    case LostOutcome::NothingSaved:
        return QStringLiteral("Nothing was saved.");
    case LostOutcome::NothingDeleted:
        return QStringLiteral("Nothing was deleted.");
    case LostOutcome::RecordSaved:
        return QStringLiteral("The record was saved.");
    case LostOutcome::PartlySaved:
        return partly;
    case LostOutcome::NotKnown:
        return notKnown;
    }
    // Reached only by a value outside the enumeration; a switch without a default lets a compiler
    // warn of an outcome added later.
    return {};
}
} // namespace

QString lostConnectionText(LostOutcome outcome, const QString& detail, const QString& kept) {
    QString text = QStringLiteral("The connection to the database server was lost. ") +
                   outcomeSentence(outcome, QStringLiteral("The work stopped at the lost connection."),
                                   QStringLiteral("It is not known whether the changes were saved: look at them "
                                                  "once the server is back before you save them again."));
    if (!kept.isEmpty())
        text += QLatin1Char(' ') + kept;
    text += QStringLiteral(" Check the server and try again.");
    if (!detail.isEmpty())
        text += QStringLiteral("\n\nDetails: ") + detail;
    return text;
}

QString entriesKeptText(const QString& button) {
    // Both places are filled in one call, so a button text that holds "%2" is not filled again.
    // The mnemonic mark goes: "&Save" is shown as "Save".
    return QStringLiteral("The entries are kept: press %1 again %2.")
        .arg(QString(button).remove(QLatin1Char('&')), kOnceServerBack);
}

QString diskFullText(LostOutcome outcome, const DiskFullError& error, const QString& kept) {
    QString text = (error.where().isEmpty()
                        ? QStringLiteral("There is no space left on the disk of the database. ")
                        : QStringLiteral("There is no space left on the disk that holds %1. ").arg(error.where())) +
                   outcomeSentence(outcome, QStringLiteral("The work stopped where the disk was full."),
                                   QStringLiteral("Nothing was saved."));
    // Callers build `kept` with entriesKeptText, which speaks of the server. That ending is
    // swapped here, so both files of words must use the same constant; a sentence without it
    // passes unchanged.
    if (!kept.isEmpty())
        text += QLatin1Char(' ') + QString(kept).replace(kOnceServerBack, kOnceSpace);
    text += QLatin1Char(' ') + error.remedy() +
            QStringLiteral(" and try again; the database itself is not damaged.\n\nDetails: ") + error.text();
    return text;
}

QString operationErrorText(const QString& operation, const std::exception& error, LostOutcome outcome,
                           const QString& kept) {
    if (const ConnectionLostError* lost = lostConnectionOf(error)) {
        // Only the two outcomes that promise nothing was stored are doubtful at a commit.
        // NothingSaved with the operation "commit" becomes NotKnown, while RecordSaved or
        // PartlySaved stays as the caller gave it.
        const bool writing = outcome == LostOutcome::NothingSaved || outcome == LostOutcome::NothingDeleted;
        if (writing && lost->operation() == QLatin1String("commit"))
            outcome = LostOutcome::NotKnown;
        return lostConnectionText(outcome, lost->message(), kept);
    }
    if (const auto* full = dynamic_cast<const DiskFullError*>(&error))
        return (operation.isEmpty() ? QString() : operation + QStringLiteral(": ")) + diskFullText(outcome, *full, kept);
    const QString text = QString::fromUtf8(error.what());
    return operation.isEmpty() ? text : operation + QStringLiteral(": ") + text;
}

} // namespace platform::db
