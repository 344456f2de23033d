/*
 * Turns exceptions into message text and wraps the cause of a failure into the export's own
 * exception.
 */
#include "exporterror.h"

#include "modelerrors.h"

namespace harvel {

QString ExceptionText(const std::exception& error)
{
    // A ModelError hands over its text as a QString; other exceptions go through what(), read as
    // UTF-8.
    if (auto* model = dynamic_cast<const modelstuff::ModelError*>(&error))
        return model->message();
    return QString::fromStdString(error.what());
}

void RaiseExportError(const QString& text, const std::exception& cause)
{
    throw EExportException(QStringLiteral("Export Error:\r\n") + text + QStringLiteral("\r\nsystem message:\r\n") +
                           ExceptionText(cause));
}

} // namespace harvel
