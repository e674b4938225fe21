#pragma once

// --trace FILE: every monitor line appended to a file as it happens, flushed line by line, so
// that a crash or a kill keeps everything up to the last frame.

#include <QFile>
#include <QString>

class TraceFile
{
public:
    // False with `error` set when the file cannot be opened for appending.
    bool Open(const QString &path, QString *error);
    void Write(const QString &line);
    bool IsOpen() const { return m_file.isOpen(); }

private:
    QFile m_file;
};
