/*
 * Masks fstat's mode to the permission bits: a regular file's 0100640 gives 0640.
 */
#include "FileMode.h"

#include <sys/stat.h>

namespace kv9::mqtt {

std::optional<unsigned> OpenFileMode(int descriptor)
{
    struct stat facts;
    if (descriptor < 0 || fstat(descriptor, &facts) != 0)
        return std::nullopt;
    return unsigned(facts.st_mode) & 0777u;
}

} // namespace kv9::mqtt
