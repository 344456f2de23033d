/*
 * Carries close, hide and show requests between programs as short text lines over a local socket
 * whose path is derived from a window title. The asking side connects, writes a line, and for a
 * hide request keeps the connection open, so that the request lasts as long as the connection. The
 * listening side reads lines from each connection, runs the close callback at once, and counts the
 * connections that hold a hide request. Both sides derive the path with the same function, so they
 * meet only when they use exactly the same title.
 */
#include "closerequest.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <memory>
#include <stdexcept>

namespace platform::shell {

namespace {

const QByteArray kCloseMessage = QByteArrayLiteral("close\n");
const QByteArray kHideMessage = QByteArrayLiteral("hide\n");
const QByteArray kShowMessage = QByteArrayLiteral("show\n");
constexpr int kConnectTimeoutMs = 2000;

// The probe sends no line, so a listener that answers it sees a connection that opens and ends
// without a request.
bool someoneListens(const QString& path) {
    QLocalSocket probe;
    probe.connectToServer(path);
    const bool connected = probe.waitForConnected(kConnectTimeoutMs);
    probe.abort();
    return connected;
}

} // namespace

QString closeRequestServerName(const QString& windowTitle) {
    // The title becomes the last part of a file path, where a "/" would point into another folder.
    if (windowTitle.isEmpty() || windowTitle.contains(QLatin1Char('/')))
        throw std::invalid_argument(
            QStringLiteral("name the close request point of window \"%1\": not a usable title").arg(windowTitle).toStdString());
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("close-request-") + windowTitle);
}

bool postCloseRequest(const QString& windowTitle) {
    const QString path = closeRequestServerName(windowTitle);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    socket.write(kCloseMessage);
    // The wait also returns false when there is nothing left to write, so an empty buffer counts
    // as written too.
    const bool written = socket.waitForBytesWritten(kConnectTimeoutMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    return written;
}

HideRequest::HideRequest(const QString& windowTitle) : m_socket(new QLocalSocket) {
    m_socket->connectToServer(closeRequestServerName(windowTitle));
    if (!m_socket->waitForConnected(kConnectTimeoutMs)) {
        // Aborting leaves the socket unconnected, which makes active() false and a later release()
        // do nothing.
        m_socket->abort();
        return;
    }
    m_socket->write(kHideMessage);
    m_socket->waitForBytesWritten(kConnectTimeoutMs);
}

HideRequest::~HideRequest() {
    release();
    delete m_socket;
}

bool HideRequest::active() const { return m_socket->state() == QLocalSocket::ConnectedState; }

void HideRequest::release() {
    if (!active())
        return;
    m_socket->write(kShowMessage);
    m_socket->waitForBytesWritten(kConnectTimeoutMs);
    m_socket->disconnectFromServer();
    // The disconnect may already be complete here; waiting is for a socket that is still closing.
    if (m_socket->state() != QLocalSocket::UnconnectedState)
        m_socket->waitForDisconnected(kConnectTimeoutMs);
}

CloseRequestListener::CloseRequestListener(const QString& windowTitle, std::function<void()> onClose, QObject* parent,
                                           std::function<void(bool)> onHide)
    : QObject(parent), m_server(new QLocalServer(this)), m_onClose(std::move(onClose)), m_onHide(std::move(onHide)) {
    const QString path = closeRequestServerName(windowTitle);
    // Listening replaces the socket file of the path, so a program that
    // listens there must be found first.
    if (someoneListens(path))
        throw std::runtime_error(
            QStringLiteral("listen for close requests of window \"%1\": another program listens already")
                .arg(windowTitle)
                .toStdString());
    // A program that crashed leaves its socket file behind, and listen() would fail on it. The
    // probe above has shown that nobody answers there.
    QLocalServer::removeServer(path);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path))
        throw std::runtime_error(QStringLiteral("listen for close requests of window \"%1\": %2")
                                     .arg(windowTitle, m_server->errorString())
                                     .toStdString());
    connect(m_server, &QLocalServer::newConnection, this, &CloseRequestListener::accept);
}

CloseRequestListener::~CloseRequestListener() { m_server->close(); }

// Calls back only when the count leaves or reaches zero: two holders give counts 1, 2, 1, 0 and
// the calls onHide(true) at the first step and onHide(false) at the last.
void CloseRequestListener::hideHeld(bool held) {
    m_hiders += held ? 1 : -1;
    if (m_onHide && m_hiders == (held ? 1 : 0))
        m_onHide(held);
}

void CloseRequestListener::accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Whether this connection holds a hide request: it ends with a show
        // request or with the connection, however the other program ended.
        auto holdsHide = std::make_shared<bool>(false);
        const auto readRequests = [this, socket, holdsHide] {
            // A line that has arrived in part stays in the buffer until its line break comes.
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine();
                if (line == kCloseMessage && m_onClose)
                    m_onClose();
                else if (line == kHideMessage && !*holdsHide) {
                    *holdsHide = true;
                    hideHeld(true);
                } else if (line == kShowMessage && *holdsHide) {
                    *holdsHide = false;
                    hideHeld(false);
                }
            }
        };
        // Both handlers share one flag through the pointer, so a connection that sent "show"
        // before it ended is not counted down twice.
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, holdsHide, readRequests] {
            readRequests(); // what came before the end
            if (*holdsHide) {
                *holdsHide = false;
                hideHeld(false);
            }
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, readRequests);
        // Lines that arrived before readyRead was connected raise no new signal, so they are read
        // here.
        readRequests();
    }
}

} // namespace platform::shell
