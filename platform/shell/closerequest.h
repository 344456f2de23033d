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
class QLocalSocket;

namespace platform::shell {

// The socket path of the window title. Throws std::invalid_argument for an
// empty title or one holding "/".
QString closeRequestServerName(const QString& windowTitle);

// Posts a close request to the program listening under `windowTitle`. False,
// and nothing happens, when no program listens there.
bool postCloseRequest(const QString& windowTitle);

// A request that the window listening under `windowTitle` stay hidden while
// this object lives: the window hides when the request arrives and shows
// again when the object goes (release()), and also when the program holding
// it ends in any way, a crash included, because the request is the open
// connection itself.
class HideRequest {
public:
    // Connects and asks the window to hide; active() is false, and nothing
    // happens, when no program listens under the title.
    explicit HideRequest(const QString& windowTitle);
    ~HideRequest();
    HideRequest(const HideRequest&) = delete;
    HideRequest& operator=(const HideRequest&) = delete;
    bool active() const;
    // Asks the window to show again and ends the request.
    void release();

private:
    QLocalSocket* m_socket;
};

// The listening side: runs `onClose` (in the event loop of the thread that
// made the listener) for every close request that arrives, as long as it lives.
// With `onHide`, the window also takes hide requests: `onHide(true)` when the
// first one arrives, `onHide(false)` when the last one held ends.
class CloseRequestListener : public QObject {
public:
    // Throws std::runtime_error naming the title when another program listens
    // under it already or the socket cannot be made. A socket left behind by
    // a program that ended is taken over.
    CloseRequestListener(const QString& windowTitle, std::function<void()> onClose, QObject* parent = nullptr,
                         std::function<void(bool hide)> onHide = {});
    ~CloseRequestListener() override;

    // How many hide requests are held now.
    int hideRequests() const { return m_hiders; }

private:
    void accept();
    void hideHeld(bool held);

    QLocalServer* m_server;
    std::function<void()> m_onClose;
    std::function<void(bool)> m_onHide;
    int m_hiders = 0;
};

} // namespace platform::shell
