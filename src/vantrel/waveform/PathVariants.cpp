#include "PathVariants.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace vantrel {
namespace {

const QString privatePrefix = QStringLiteral("/private/");

// Appends the trimmed NFC form of candidate unless it is blank or already listed.
void appendCandidate(QStringList& list, const QString& candidate)
{
    const QString text = canonicalText(candidate.trimmed());
    if (!text.isEmpty() && !list.contains(text))
        list.append(text);
}

// The path of the file URL that a text stands for: a "file:" URL string is decoded; anything
// else is a local path, taken from the working directory when relative. A trailing "/" is
// dropped, as a file URL's path has none.
QString fileUrlPath(const QString& text)
{
    QString path;
    if (text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid() && url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0)
            path = url.path(QUrl::FullyDecoded);
    }
    if (path.isEmpty())
        path = QDir::isAbsolutePath(text) ? text : QDir::current().filePath(text);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString standardizedPath(const QString& path)
{
    return QDir::cleanPath(path);
}

// Symbolic links resolved where the file exists; the standardised path where it does not.
QString resolvedPath(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? standardizedPath(path) : canonical;
}

QString fileUrlString(const QString& path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

// "/private/var/x" <-> "/var/x"; nothing for a relative path.
QString privateTwin(const QString& path)
{
    if (path.startsWith(privatePrefix))
        return path.mid(privatePrefix.size() - 1);
    if (path.startsWith(QLatin1Char('/')))
        return QStringLiteral("/private") + path;
    return {};
}

} // namespace

QString canonicalText(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

QString waveformFileName(const QString& path)
{
    QStringView view(path);
    while (view.endsWith(QLatin1Char('/')))
        view.chop(1);
    const qsizetype slash = view.lastIndexOf(QLatin1Char('/'));
    return canonicalText(view.mid(slash + 1).toString()).toLower();
}

QStringList waveformPathVariants(const QString& path)
{
    QStringList list;
    // Blanks around a path are no part of it: read untrimmed, " /a.wav" would be a relative
    // path in the working directory.
    const QString text = canonicalText(path.trimmed());
    if (text.isEmpty())
        return list;
    appendCandidate(list, text);
    const QString urlPath = canonicalText(fileUrlPath(text));
    appendCandidate(list, urlPath);
    appendCandidate(list, standardizedPath(urlPath));
    appendCandidate(list, resolvedPath(urlPath));
    appendCandidate(list, fileUrlString(urlPath));
    appendCandidate(list, privateTwin(urlPath));
    return list;
}

bool isLocalRegularFile(const QString& path)
{
    const QString text = path.trimmed();
    return !text.isEmpty() && QFileInfo(fileUrlPath(text)).isFile();
}

QStringList uploadPathVariants(const QString& filePath)
{
    QStringList list;
    const QString path = canonicalText(filePath.trimmed());
    if (path.isEmpty())
        return list;
    const QString resolved = canonicalText(resolvedPath(path));
    appendCandidate(list, path);
    appendCandidate(list, standardizedPath(path));
    appendCandidate(list, resolved);
    appendCandidate(list, fileUrlString(path));
    appendCandidate(list, privateTwin(path));
    appendCandidate(list, privateTwin(resolved));
    return list;
}

} // namespace vantrel
