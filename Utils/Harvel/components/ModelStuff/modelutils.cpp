/*
 * Guards and carries out the moving of one prop's data into another, and offers a byte search, a
 * date-time split and a file read. The three moving functions build on each other, so the contract
 * checks of the innermost one cover them all.
 */
#include "modelutils.h"

#include "modelerrors.h"
#include "prop.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace modelstuff {

void MoveProp(TProp* source, TProp* destination, bool includeCalculated)
{
    Check(source != nullptr, QStringLiteral("MoveProp: no source"));
    Check(destination != nullptr, QStringLiteral("MoveProp: no destination"));
    // Check takes a finished message, so the class names are read even when the condition holds;
    // the null checks must come first.
    Check(source != destination, QStringLiteral("MoveProp: source and destination are the same %1").arg(source->GetClassName()));
    Check(source->GetClassName() == destination->GetClassName(),
          QStringLiteral("MoveProp: %1 into %2").arg(source->GetClassName(), destination->GetClassName()));
    source->AssignTo(destination, includeCalculated);
}

void MovePropAndFree(TProp* source, TProp* destination, bool includeCalculated)
{
    // When a check fails the exception leaves here, and the source is not destroyed.
    MoveProp(source, destination, includeCalculated);
    source->AdvDestroy();
}

void TransferProp(TProp* source, TProp* destination)
{
    MovePropAndFree(source, destination, false);
}

qsizetype PosFrom(QByteArrayView sought, QByteArrayView text, qsizetype start)
{
    if (start < 1)
        throw RangeError();
    if (start > text.size())
        return 0;
    // Seeking c in abcabc from 4 gives index 5 and the answer 6.
    const qsizetype index = text.indexOf(sought, start - 1);
    return index < 0 ? 0 : index + 1;
}

double TimePart(double dateTime)
{
    // 2.75 gives 0.75, -1.25 gives -0.25.
    return dateTime - std::trunc(dateTime);
}

QByteArray ReadFileToString(const QString& fileName)
{
    if (!QFileInfo::exists(fileName))
        throw ModelError(QStringLiteral("file [%1] does not exists").arg(fileName));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ModelError(QStringLiteral("Cannot open file [%1]: %2").arg(fileName, file.errorString()));
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ModelError(QStringLiteral("file read error [%1] with message:\r\n%2").arg(fileName, file.errorString()));
    return content;
}

} // namespace modelstuff
