#pragma once
// Moving one prop's data into another, and small routines of the library.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace modelstuff {

class TProp;

// Copies the source's data into the destination, which must be another
// object of the same class (contract failures otherwise).
void MoveProp(TProp* source, TProp* destination, bool includeCalculated);
// MoveProp, then destroys the source.
void MovePropAndFree(TProp* source, TProp* destination, bool includeCalculated);
// MovePropAndFree without the calculated props.
void TransferProp(TProp* source, TProp* destination);

// 1-based position of the first occurrence of sought at or after start, 0
// when there is none; a start below 1 is a RangeError.
qsizetype PosFrom(QByteArrayView sought, QByteArrayView text, qsizetype start);

// The time of day of a date-time: the value minus its truncation toward zero.
double TimePart(double dateTime);

// The whole content of the file. Errors: "file [name] does not exists",
// "file read error [name] with message:\r\n..." and, when the file cannot
// be opened, the reason.
QByteArray ReadFileToString(const QString& fileName);

} // namespace modelstuff
