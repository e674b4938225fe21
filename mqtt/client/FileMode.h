#pragma once

#include <optional>

namespace kv9::mqtt {

// The permission bits (0777) of an open file, by its descriptor; none where the system has no
// such bits (Windows) or the call failed.
std::optional<unsigned> OpenFileMode(int descriptor);

} // namespace kv9::mqtt
