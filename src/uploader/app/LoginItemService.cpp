/*
 * Turns launch at login on and off by writing or deleting one desktop entry, and reads the state
 * back from that same file. setEnabled builds the entry with entryText, whose Exec value passes
 * through execValue and escapeStringValue, while status parses the file with entrySkipped. The
 * object stores only the program and the folder, so a change made to the file by a session tool
 * shows at the next status call.
 */
#include "uploader/app/LoginItemService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace uploader {
namespace {

// A desktop entry's value of type string, escaped.
QString escapeStringValue(const QString& text)
{
    // Each source character is mapped once, so a backslash added for one escape is not escaped
    // again.
    QString escaped;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            escaped += QStringLiteral("\\\\");
            break;
        case u'\n':
            escaped += QStringLiteral("\\n");
            break;
        case u'\t':
            escaped += QStringLiteral("\\t");
            break;
        case u'\r':
            escaped += QStringLiteral("\\r");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// Whether the entry's [Desktop Entry] group tells the session to skip it.
bool entrySkipped(const QByteArray& text)
{
    // Keys count only under the [Desktop Entry] header; a Hidden=true in another group is ignored.
    // Trimming drops a trailing carriage return and the spaces around "=".
    bool inEntry = false;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry || line.startsWith('#'))
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (key == "Hidden" && value == "true")
            return true;
        if (key == "X-GNOME-Autostart-enabled" && value == "false")
            return true;
    }
    return false;
}

} // namespace

std::optional<QString> setLaunchAtLogin(LoginItemService& service, bool enabled)
{
    return service.setEnabled(enabled);
}

XdgAutostartLoginItem::XdgAutostartLoginItem(QString program, QString folder)
    : m_program(std::move(program))
    , m_folder(std::move(folder))
{
}

QString XdgAutostartLoginItem::currentProgram()
{
    return QCoreApplication::applicationFilePath();
}

QString XdgAutostartLoginItem::standardFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart");
}

QString XdgAutostartLoginItem::execValue(const QString& program)
{
    // Inside double quotes only ", `, $ and \ need a backslash; "%" starts a field code
    // anywhere. The string escapes come last, as a reader undoes them first.
    QString quoted = QStringLiteral("\"");
    // For /opt/a$b the loop and the closing quote give "/opt/a\$b", and the string escape then
    // doubles the backslash: "/opt/a\\$b". A "%" becomes "%%", which a reader turns back into one.
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    return escapeStringValue(quoted);
}

QByteArray XdgAutostartLoginItem::entryText(const QString& program)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Vantrel Uploader\n"
                          "Comment=Send the waveforms of QLab's audio cues to every Vantrel\n"
                          "Exec=%1\n"
                          "Icon=vantrel-uploader\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execValue(program))
        .toUtf8();
}

QString XdgAutostartLoginItem::filePath() const
{
    return m_folder + QLatin1Char('/') + fileName;
}

LoginItemStatus XdgAutostartLoginItem::status() const
{
    // An entry that is missing or cannot be opened counts as not registered; requiresApproval is
    // never returned here.
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return LoginItemStatus::notRegistered;
    // An entry is a few lines; a huge file is no entry of ours.
    const QByteArray text = file.read(64 * 1024);
    return entrySkipped(text) ? LoginItemStatus::notRegistered : LoginItemStatus::enabled;
}

std::optional<QString> XdgAutostartLoginItem::setEnabled(bool enabled)
{
    const QString path = filePath();
    if (!enabled) {
        QFile file(path);
        // Removing an entry that does not exist is a success, so disabling twice gives no error.
        if (!file.exists() || file.remove())
            return std::nullopt;
        return QStringLiteral("无法删除 %1：%2").arg(path, file.errorString());
    }
    if (!QDir().mkpath(m_folder))
        return QStringLiteral("无法创建文件夹 %1").arg(m_folder);
    // QSaveFile collects the text in a temporary file that replaces the entry on commit, so a
    // failure leaves the old entry whole. commit also fails after a failed write, so one check
    // covers both. The whole entry is replaced, including a Hidden=true that had switched it off.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("无法写入 %1：%2").arg(path, file.errorString());
    file.write(entryText(m_program));
    if (!file.commit())
        return QStringLiteral("无法写入 %1：%2").arg(path, file.errorString());
    return std::nullopt;
}

} // namespace uploader
