#pragma once

// Readable failure messages for controller lists: "5=炉 1".

#include "ControllerEntries.h"

#include <ostream>

namespace kv9 {
inline void PrintTo(const ControllerEntry &e, std::ostream *os)
{
    *os << int(e.Address) << '=' << e.Name;
}
} // namespace kv9
