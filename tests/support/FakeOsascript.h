#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

namespace vantrel::test {

// An `osascript` of our own first on PATH for the object's lifetime: it keeps its arguments and
// the script it was given (files "args" and "script"), waits "delay" seconds when that file
// exists, prints "output", writes "error" to standard error and exits with "status" (0 when
// absent).
struct FakeOsascript {
    QTemporaryDir dir;
    QByteArray savedPath = qgetenv("PATH");

    FakeOsascript()
    {
        QFile program(dir.filePath("osascript"));
        program.open(QIODevice::WriteOnly);
        program.write("#!/bin/sh\n"
                      "here=$(dirname \"$0\")\n"
                      "printf '%s' \"$*\" > \"$here/args\"\n"
                      "cat > \"$here/script\"\n"
                      "[ -f \"$here/delay\" ] && sleep \"$(cat \"$here/delay\")\"\n"
                      "[ -f \"$here/output\" ] && cat \"$here/output\"\n"
                      "[ -f \"$here/error\" ] && cat \"$here/error\" >&2\n"
                      "exit \"$(cat \"$here/status\" 2>/dev/null || echo 0)\"\n");
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", dir.path().toUtf8() + ":" + savedPath);
    }
    ~FakeOsascript() { qputenv("PATH", savedPath); }

    void write(const char* name, const QByteArray& content)
    {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(content);
    }
    QByteArray read(const char* name) const
    {
        QFile file(dir.filePath(name));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
};

} // namespace vantrel::test
