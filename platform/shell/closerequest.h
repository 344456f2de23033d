#pragma once
// Close requests between the suite's programs. A program whose window
// others may ask to close listens under that window's title; the asking
// program posts the request and does not wait for the window to close. The
// listening point is a local socket in the user's runtime folder, open to
// that user only.
#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

namespace platform::shell {

// The socket path of the window title. Throws std::invalid_argument for an
// empty title or one holding "/".
QString closeRequestServerName(const QString& windowTitle);

// Posts a close request to the program listening under `windowTitle`. False,
// and nothing happens, when no program listens there.
bool postCloseRequest(const QString& windowTitle);

// The listening side: runs `onClose` (in the event loop of the thread that
// made the listener) for every close request that arrives, as long as it lives.
class CloseRequestListener : public QObject {
public:
    // Throws std::runtime_error naming the title when another program listens
    // under it already or the socket cannot be made. A socket left behind by
    // a program that ended is taken over.
    CloseRequestListener(const QString& windowTitle, std::function<void()> onClose, QObject* parent = nullptr);
    ~CloseRequestListener() override;

private:
    void accept();

    QLocalServer* m_server;
    std::function<void()> m_onClose;
};

} // namespace platform::shell
