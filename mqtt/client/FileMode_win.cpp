#include "FileMode.h"

namespace kv9::mqtt {

// Windows keeps who may read a file in access control lists, not in mode bits, and its C
// library reports every readable file as readable by all: the check is skipped there.
std::optional<unsigned> OpenFileMode(int)
{
    return std::nullopt;
}

} // namespace kv9::mqtt
