#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;

namespace uploader {

// One running uploader per user: two would send every waveform twice. The first start holds a
// lock file and listens on a local socket in the user's runtime folder; a later start finds the
// lock held, asks the first to reopen its windows over the socket and ends. Main thread only.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static inline const QString baseName = QStringLiteral("vantrel-uploader");

    // folder: the user's runtime folder ($XDG_RUNTIME_DIR) unless given.
    explicit SingleInstance(QString folder = standardFolder(), QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString standardFolder();
    QString lockPath() const;
    QString socketPath() const;

    // Takes the lock and listens; false when another instance holds the lock. A socket that a
    // crashed instance left behind is removed first.
    bool claim();
    // Asks the instance holding the lock to reopen; true once it acknowledged.
    bool askRunningToReopen(std::chrono::milliseconds timeout);
    // Gives up the lock and the socket (before the process ends).
    void release();

signals:
    void reopenRequested();

private:
    void serveConnection();

    QString m_folder;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace uploader
