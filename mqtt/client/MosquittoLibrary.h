#pragma once

namespace kv9::mqtt {

// libmosquitto's process-wide set-up, done by the first caller and undone when the process
// ends; every user of the library (the link, the tests' own clients) calls this first.
void UseMosquittoLibrary();

} // namespace kv9::mqtt
