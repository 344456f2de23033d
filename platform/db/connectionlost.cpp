#include "connectionlost.h"

namespace platform::db {

QString lostConnectionText(LostOutcome outcome, const QString& detail, const QString& kept) {
    QString text = QStringLiteral("The connection to the database server was lost. ");
    switch (outcome) {
    case LostOutcome::NothingChanged:
        text += QStringLiteral("Nothing was changed.");
        break;
    case LostOutcome::NothingSaved:
        text += QStringLiteral("Nothing was saved.");
        break;
    case LostOutcome::NothingDeleted:
        text += QStringLiteral("Nothing was deleted.");
        break;
    case LostOutcome::RecordSaved:
        text += QStringLiteral("The record was saved.");
        break;
    case LostOutcome::PartlySaved:
        text += QStringLiteral("The work stopped at the lost connection.");
        break;
    case LostOutcome::NotKnown:
        text += QStringLiteral("It is not known whether the changes were saved: look at them once the server is "
                               "back before you save them again.");
        break;
    }
    if (!kept.isEmpty())
        text += QLatin1Char(' ') + kept;
    text += QStringLiteral(" Check the server and try again.");
    if (!detail.isEmpty())
        text += QStringLiteral("\n\nDetails: ") + detail;
    return text;
}

QString entriesKeptText(const QString& button) {
    return QStringLiteral("The entries are kept: press %1 again once the server is back.")
        .arg(QString(button).remove(QLatin1Char('&')));
}

QString operationErrorText(const QString& operation, const std::exception& error, LostOutcome outcome,
                           const QString& kept) {
    if (const ConnectionLostError* lost = lostConnectionOf(error)) {
        const bool writing = outcome == LostOutcome::NothingSaved || outcome == LostOutcome::NothingDeleted;
        if (writing && lost->operation() == QLatin1String("commit"))
            outcome = LostOutcome::NotKnown;
        return lostConnectionText(outcome, lost->message(), kept);
    }
    const QString text = QString::fromUtf8(error.what());
    return operation.isEmpty() ? text : operation + QStringLiteral(": ") + text;
}

} // namespace platform::db
