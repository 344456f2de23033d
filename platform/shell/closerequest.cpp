#include "closerequest.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <stdexcept>

namespace platform::shell {

namespace {

const QByteArray kCloseMessage = QByteArrayLiteral("close\n");
constexpr int kConnectTimeoutMs = 2000;

bool someoneListens(const QString& path) {
    QLocalSocket probe;
    probe.connectToServer(path);
    const bool connected = probe.waitForConnected(kConnectTimeoutMs);
    probe.abort();
    return connected;
}

} // namespace

QString closeRequestServerName(const QString& windowTitle) {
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
    const bool written = socket.waitForBytesWritten(kConnectTimeoutMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    return written;
}

CloseRequestListener::CloseRequestListener(const QString& windowTitle, std::function<void()> onClose, QObject* parent)
    : QObject(parent), m_server(new QLocalServer(this)), m_onClose(std::move(onClose)) {
    const QString path = closeRequestServerName(windowTitle);
    // Listening replaces the socket file of the path, so a program that
    // listens there must be found first.
    if (someoneListens(path))
        throw std::runtime_error(
            QStringLiteral("listen for close requests of window \"%1\": another program listens already")
                .arg(windowTitle)
                .toStdString());
    QLocalServer::removeServer(path);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path))
        throw std::runtime_error(QStringLiteral("listen for close requests of window \"%1\": %2")
                                     .arg(windowTitle, m_server->errorString())
                                     .toStdString());
    connect(m_server, &QLocalServer::newConnection, this, &CloseRequestListener::accept);
}

CloseRequestListener::~CloseRequestListener() { m_server->close(); }

void CloseRequestListener::accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto readRequests = [this, socket] {
            while (socket->canReadLine())
                if (socket->readLine() == kCloseMessage && m_onClose)
                    m_onClose();
        };
        connect(socket, &QLocalSocket::readyRead, this, readRequests);
        readRequests();
    }
}

} // namespace platform::shell
