/*
 * Opens the file, judges the permission bits of the open descriptor, and only then reads and
 * parses the content.
 */
#include "CredentialsFile.h"

#include "FileMode.h"

#include <QFile>

namespace kv9::mqtt {

Checked<Credentials> ReadCredentialsFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Checked<Credentials>::Refused(QStringLiteral("无法读取凭据文件 “%1”：%2")
                                                 .arg(path, file.errorString())
                                                 .toStdString());
    // Asked of the descriptor rather than the path, so the bits belong to the very file read
    // below. Without a mode, no check is made.
    if (const auto mode = OpenFileMode(file.handle())) {
        const std::string problem = CredentialsModeProblem(path.toStdString(), *mode);
        if (!problem.empty())
            return Checked<Credentials>::Refused(problem);
    }
    // A credentials file is two short lines; anything large is not one.
    const QByteArray content = file.read(64 * 1024);
    return ParseCredentials(std::string_view(content.constData(), std::size_t(content.size())));
}

} // namespace kv9::mqtt
