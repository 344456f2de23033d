#pragma once
// The PDF document of a report's recorded pages (pagerecording.h), written
// by the report layer itself: the drawings as PDF paths, the texts as text
// in the fonts they were set in (each font embedded as the subset of the
// glyphs the document shows, so the text reads, searches and copies as
// printed), the pictures as lossless images. What does not depend on the
// document is done once for the process: the font files are read once and
// a picture (the laboratory's logo) is encoded once. Qt's own PDF writer
// embeds every font anew for each file (walking the font's whole character
// map and loading and hinting each glyph), which was most of the time of a
// report.
#include <QByteArray>
#include <QString>

namespace platform::report {

struct RecordedPages;

// The PDF document of the recorded pages, with the title and creator in its
// information.
QByteArray pdfOfRecording(const RecordedPages& pages, const QString& title, const QString& creator);

} // namespace platform::report
