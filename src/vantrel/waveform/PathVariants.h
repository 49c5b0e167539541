#pragma once

#include <QString>
#include <QStringList>

namespace vantrel {

// The written forms of one audio file's path. A path reaches Vantrel from QLab, from an
// uploader on another machine and from the file system, each writing it its own way (plain or
// as a file URL, with or without "." and "..", through symbolic links, with or without macOS's
// "/private" prefix, composed or decomposed Unicode). The waveform store keys a waveform under
// each form, and the uploader sends each form, so that the two meet whichever form the other
// side holds. Text is compared and keyed in Unicode NFC.
//
// Pure functions of the text, except that resolving symbolic links reads the file system.
// Thread-safe.

// The NFC form of text.
QString canonicalText(const QString& text);

// The lower-cased last component of a path (a trailing "/" is ignored), in NFC; empty for a
// path without one ("", "/").
QString waveformFileName(const QString& path);

// The store's forms of a path (read trimmed), in this order and without repeats: the path
// itself; the path of its file URL (a "file:" URL string is decoded, a relative path
// is taken from the working directory); that path with "." and ".." removed; that path with
// symbolic links resolved; its file URL string (percent-encoded); its "/private" twin
// ("/private/var/x" and "/var/x" are twins). A blank path has none.
QStringList waveformPathVariants(const QString& path);

// Whether a path (plain or a "file:" URL string, read trimmed) names an existing regular file
// on this machine, through symbolic links.
bool isLocalRegularFile(const QString& path);

// The uploader's forms of a local file's path, in this order and without repeats: the path;
// with "." and ".." removed; with symbolic links resolved; its file URL string; the "/private"
// twins of the path and of the resolved path. At most six.
QStringList uploadPathVariants(const QString& filePath);

} // namespace vantrel
