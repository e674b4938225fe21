#pragma once

// The broker's user name and password, from a file of their own (--mqtt-credentials) so that
// neither shows in a process list, a shell history or a unit file.

#include "Checked.h"

#include <optional>
#include <string>
#include <string_view>

namespace kv9::mqtt {

struct Credentials
{
    std::string User;
    std::optional<std::string> Password; // none when the second line is missing or empty
};

// The file's content: the user name on the first line, the password on the second, each without
// its line end ("\n" or "\r\n"); a UTF-8 byte order mark before the name is dropped. Refused
// when the name is empty or not clean UTF-8, or when more than two lines hold anything. No
// reason ever quotes the password.
Checked<Credentials> ParseCredentials(std::string_view content);

// The file's permission bits (st_mode & 0777): refused, with the reason, when its group or
// anyone else may read it. Empty when the file is private enough.
std::string CredentialsModeProblem(std::string_view path, unsigned mode);

} // namespace kv9::mqtt
