#pragma once
// Harvel's guide to recording lots, Lotnumbers.pdf beside the program: the
// document of "How To..." and of F1 in Harvel's windows.
#include <QString>

class QWidget;

namespace harvel {

// The guide's file: Lotnumbers.pdf in the program folder.
QString LotGuideFile();

// Opens the guide with the desktop's program for PDF documents. A guide
// that is missing is said in a message (false); when no program opens it,
// a message says so with the file's path once the desktop's opener has
// told.
bool ShowLotGuide(QWidget* parent);

// F1 in `window` opens the guide.
void OpenLotGuideOnF1(QWidget* window);

} // namespace harvel
