#pragma once

// Why recording stopped, from SQLite's result codes, and the status line's text for it.

#include <string>
#include <string_view>

namespace kv9 {

enum class HistoryProblem {
    CannotOpen,  // missing folder, read-only folder, no permission
    ReadOnly,    // the file or its folder cannot be written
    NotSqlite,   // not an SQLite database at all
    OtherSchema, // another program's database
    NewerSchema, // written by a later version of the panel
    DiskFull,
    Busy,        // locked by another program
    Corrupt,
    WriteFailed, // any other error while writing
};

// SQLite's primary or extended result code to a problem; `opening` tells an error met while
// opening and checking the file from one met while appending.
HistoryProblem HistoryProblemFromSqlite(int resultCode, bool opening);

// SQLite's result code for one of its own fixed English messages, where a caller only has the
// message (Qt reports no code for some failures); 0 when the message is not one of them.
int SqliteCodeFromMessage(std::string_view message);

// The status line's text (UTF-8), naming the file; `detail` is SQLite's own message, shown
// only where the kind alone does not tell the operator what went wrong.
std::string HistoryProblemText(HistoryProblem problem, std::string_view path,
                               std::string_view detail);

} // namespace kv9
