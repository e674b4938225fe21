#pragma once

#include "Checked.h"
#include "Credentials.h"

#include <QString>

namespace kv9::mqtt {

// --mqtt-credentials FILE: the user name and password, refused with the reason when the file
// cannot be read, when its group or others may read it (checked on the open file, on POSIX
// systems only: Windows has no such bits), or when its content is not two lines.
Checked<Credentials> ReadCredentialsFile(const QString &path);

} // namespace kv9::mqtt
