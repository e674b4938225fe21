/*
 * Appends lines to a file kept open between writes; while no file is open, lines are dropped
 * silently.
 */
#include "TraceFile.h"

#include <QDir>

bool TraceFile::Open(const QString &path, QString *error)
{
    // QFile cannot be renamed while open, so opening again closes the previous file first.
    m_file.close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error = QStringLiteral("无法打开跟踪文件 %1（%2）")
                         .arg(QDir::toNativeSeparators(path), m_file.errorString());
        return false;
    }
    return true;
}

void TraceFile::Write(const QString &line)
{
    if (!m_file.isOpen())
        return;
    m_file.write(line.toUtf8() + '\n');
    m_file.flush();
}
