#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace vantrel::test {

// A child process that collects its output and is killed, whatever happens, when it goes.
// With an `outputFile` its output goes there instead of to a pipe: a child that writes a lot
// never has to wait until this process reads (a test busy with a blocking request meanwhile).
class ChildProgram {
public:
    ChildProgram(const QString& path, const QStringList& arguments,
                 const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                 const QString& outputFile = QString())
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        if (!outputFile.isEmpty()) {
            m_process.setStandardOutputFile(outputFile, QIODevice::Truncate);
            m_file.setFileName(outputFile);
        }
        m_process.start(path, arguments);
    }
    ~ChildProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    void write(const QByteArray& line) { m_process.write(line + '\n'); }
    // SIGTERM, as a session's end sends it; whether the program ended within the time.
    bool terminate(int timeoutMs)
    {
        m_process.terminate();
        return m_process.waitForFinished(timeoutMs) &&
               m_process.exitStatus() == QProcess::NormalExit;
    }
    QString output()
    {
        if (m_file.fileName().isEmpty()) {
            m_output += QString::fromUtf8(m_process.readAll());
        } else if (m_file.isOpen() || m_file.open(QIODevice::ReadOnly)) {
            // Whole lines only: the child may be halfway through one.
            m_pending += m_file.readAll();
            const qsizetype end = m_pending.lastIndexOf('\n') + 1;
            m_output += QString::fromUtf8(m_pending.first(end));
            m_pending.remove(0, end);
        }
        return m_output;
    }

private:
    QProcess m_process;
    QFile m_file;
    QByteArray m_pending;
    QString m_output;
};

} // namespace vantrel::test
