/*
 * Lets one process per user run and passes later starts on to it. A start calls claim(); on false
 * it can call askRunningToReopen(), which sends one line over the local socket and waits for one
 * line back. In the holder, serveConnection() answers that line and emits reopenRequested. The
 * lock decides who runs; the socket only carries the request.
 */
#include "uploader/app/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace uploader {
namespace {

// Both sides wait for a full line, so the newline is part of each message.
const QByteArray reopenRequest = "reopen\n";
const QByteArray acknowledgement = "ok\n";

} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_lock(m_folder + QLatin1Char('/') + baseName + QStringLiteral(".lock"))
{
    // A running holder keeps its lock however old it is; a dead one's lock is taken over.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    release();
}

QString SingleInstance::standardFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString SingleInstance::lockPath() const
{
    return m_folder + QLatin1Char('/') + baseName + QStringLiteral(".lock");
}

QString SingleInstance::socketPath() const
{
    return m_folder + QLatin1Char('/') + baseName + QStringLiteral(".socket");
}

bool SingleInstance::claim()
{
    QDir().mkpath(m_folder);
    // Does not wait. Only LockFailedError means another holder; after other errors, such as a
    // missing permission, the program runs with neither lock nor server.
    if (!m_lock.tryLock(0)) {
        // A folder where no lock can be made at all: run rather than refuse to start.
        return m_lock.error() != QLockFile::LockFailedError;
    }
    // Done only with the lock held, so the socket file cannot belong to a running holder.
    QLocalServer::removeServer(socketPath());
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] { serveConnection(); });
    if (!m_server->listen(socketPath()))
        qWarning("Vantrel Uploader: cannot listen on %s: %s", qPrintable(socketPath()),
                 qPrintable(m_server->errorString()));
    return true;
}

void SingleInstance::serveConnection()
{
    // One newConnection signal may stand for several waiting sockets, so all are taken.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64)
                    socket->abort(); // no request of ours
                return;
            }
            const QByteArray line = socket->readLine(64);
            if (line == reopenRequest) {
                // The answer is flushed before the signal, so slow work in a slot does not use up
                // the asker's timeout.
                socket->write(acknowledgement);
                socket->flush();
                emit reopenRequested();
            }
            socket->disconnectFromServer();
        });
    }
}

bool SingleInstance::askRunningToReopen(std::chrono::milliseconds timeout)
{
    // One deadline covers all steps: of 1000 ms, a connect that took 200 leaves 800 for the rest.
    const QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    socket.write(reopenRequest);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    return socket.readLine(64) == acknowledgement;
}

void SingleInstance::release()
{
    // The server closes first: after unlocking, a new start could already listen at this path, and
    // closing would then remove its socket. A second call finds nothing to do.
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
    if (m_lock.isLocked())
        m_lock.unlock();
}

} // namespace uploader
