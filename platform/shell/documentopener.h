#pragma once
// Opens a document with the desktop's program for its kind: the desktop's
// opener (xdg-open) is started directly, never through a shell, with the
// document's path as its one argument, and its exit status tells whether a
// program took the document. The opener may stay until the program it
// started ends; nothing waits for it.
#include <QString>

#include <functional>

class QObject;

namespace platform::shell {

// Starts the opener for `path`. When it cannot be started, or ends saying
// that no program opened the document, `failed` is called on the event
// loop with the reason (the opener's own words included), unless `context`
// is gone by then.
void openDocument(const QString& path, QObject* context, std::function<void(const QString& reason)> failed);

} // namespace platform::shell
