/*
 * Sorts SQLite failures into a few kinds and words each kind for the operator. A result code goes
 * straight to HistoryProblemFromSqlite; where only a message exists, SqliteCodeFromMessage first
 * recovers a code from it. HistoryProblemText then builds the sentence from the kind, the path
 * and, for one kind, SQLite's detail.
 */
#include "HistoryProblems.h"

#include <utility>

namespace kv9 {
namespace {

// SQLite's primary result codes (sqlite3.h); the extended codes keep them in their low byte.
constexpr int kPerm = 3;
constexpr int kBusy = 5;
constexpr int kLocked = 6;
constexpr int kReadOnly = 8;
constexpr int kCorrupt = 11;
constexpr int kFull = 13;
constexpr int kCantOpen = 14;
constexpr int kNotADb = 26;

constexpr int kIoErr = 10;

} // namespace

int SqliteCodeFromMessage(std::string_view message)
{
    // sqlite3_errstr()'s texts, which SQLite never translates.
    static constexpr std::pair<std::string_view, int> known[] = {
        {"database or disk is full", kFull},
        {"attempt to write a readonly database", kReadOnly},
        {"file is not a database", kNotADb},
        {"unable to open database file", kCantOpen},
        {"database is locked", kBusy},
        {"database table is locked", kLocked},
        {"database disk image is malformed", kCorrupt},
        {"disk I/O error", kIoErr},
        {"access permission denied", kPerm},
    };
    // A substring search, so text placed around SQLite's message does not hide it. The first match
    // wins, and no entry is contained in another, so the order of the table does not matter.
    for (const auto &[text, code] : known) {
        if (message.find(text) != std::string_view::npos)
            return code;
    }
    // Passed on to HistoryProblemFromSqlite, 0 ends in its default case and becomes WriteFailed.
    return 0;
}

HistoryProblem HistoryProblemFromSqlite(int resultCode, bool opening)
{
    // The mask reduces an extended code to its primary one: 1032 & 0xFF is 8, which is kReadOnly.
    switch (resultCode & 0xFF) {
    case kPerm:
    case kCantOpen:
        // The one place where `opening` matters: the same code means the file could not be opened
        // at first, but a failed write later on.
        return opening ? HistoryProblem::CannotOpen : HistoryProblem::WriteFailed;
    case kReadOnly:
        return HistoryProblem::ReadOnly;
    case kBusy:
    case kLocked:
        return HistoryProblem::Busy;
    case kCorrupt:
        return HistoryProblem::Corrupt;
    case kFull:
        return HistoryProblem::DiskFull;
    case kNotADb:
        return HistoryProblem::NotSqlite;
    default:
        return HistoryProblem::WriteFailed;
    }
}

std::string HistoryProblemText(HistoryProblem problem, std::string_view path,
                               std::string_view detail)
{
    const std::string file(path);
    std::string text = "历史记录已停止：";
    // There is no default case, so a new enumerator needs its own text here; without one the
    // sentence would give no reason.
    switch (problem) {
    case HistoryProblem::CannotOpen:
        text += "无法打开或创建 " + file + "（文件夹不存在、只读或没有权限）";
        break;
    case HistoryProblem::ReadOnly:
        text += file + " 或其所在文件夹只读，无法写入";
        break;
    case HistoryProblem::NotSqlite:
        text += file + " 不是 SQLite 数据库文件";
        break;
    case HistoryProblem::OtherSchema:
        text += file + " 是其他内容的数据库，不是本面板的历史记录";
        break;
    case HistoryProblem::NewerSchema:
        text += file + " 由较新版本的面板创建，无法写入";
        break;
    case HistoryProblem::DiskFull:
        text += "磁盘已满，无法写入 " + file;
        break;
    case HistoryProblem::Busy:
        text += file + " 正被其他程序使用";
        break;
    case HistoryProblem::Corrupt:
        text += file + " 已损坏";
        break;
    case HistoryProblem::WriteFailed:
        text += "写入 " + file + " 失败";
        if (!detail.empty())
            text += "（" + std::string(detail) + "）";
        break;
    }
    return text + "。通讯照常进行。";
}

} // namespace kv9
