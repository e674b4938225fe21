#include "MosquittoLibrary.h"

#include <mosquitto.h>

namespace kv9::mqtt {

namespace {

// mosquitto_lib_init is not thread-safe and must run once before anything else of the library;
// a function-local static is built once, safely, and cleaned up at exit.
struct Library
{
    Library() { mosquitto_lib_init(); }
    ~Library() { mosquitto_lib_cleanup(); }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
};

} // namespace

void UseMosquittoLibrary()
{
    static const Library library;
}

} // namespace kv9::mqtt
