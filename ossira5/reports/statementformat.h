#pragma once
// The formats of the interpretation statements. Statement texts and value
// formats come from the laboratory's rule tables, so they are read by a
// formatter of our own and never handed to printf: it knows "%s", "%d",
// "%f", "%.Nf", "%N.Mf" (and a width, precision or "-" on any of them) and
// "%%", checks every argument against its slot and fails on anything else.
#include <QString>
#include <QVariantList>
#include <stdexcept>

namespace ossira5 {

// A format that does not fit its arguments: an unknown slot, a slot without
// an argument, or an argument of the wrong kind. The message names the slot.
class StatementFormatError : public std::runtime_error {
public:
    explicit StatementFormatError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// `format` with its slots filled from `args` in order. "%d" takes an integer,
// "%f" an integer or a float (two decimals unless a precision is given), "%s"
// a text (a precision cuts it). Surplus arguments are ignored. Throws
// StatementFormatError.
QString FormatText(const QString& format, const QVariantList& args);
// The same; `slotStarts` gets where the text of each slot begins in the
// result, in the order of the slots.
QString FormatText(const QString& format, const QVariantList& args, QList<qsizetype>* slotStarts);

// The number a printed text shows (its first number, thousands commas
// dropped), so that a value is compared as the page prints it; `value`
// itself when the text shows none.
double PrintedNumber(const QString& printed, double value);

} // namespace ossira5
