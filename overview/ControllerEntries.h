#pragma once

// The controllers an operator keeps on one port: their slave addresses and names, the rules for
// adding, removing and renaming them, and their stored form (one "address=name" text each, which
// QSettings keeps as a string list under a key of the port's). Plain C++.

#include "ControllerList.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv9 {

struct ControllerEntry
{
    std::uint8_t Address = 0;
    std::string Name; // UTF-8
    friend bool operator==(const ControllerEntry &, const ControllerEntry &) = default;
};


// The name a controller gets when it is added: "控制器 5".
std::string DefaultControllerName(std::uint8_t address);

// Why `address` cannot be added to `list` (a text for the operator), or none when it can.
std::optional<std::string> AddRefusal(const std::vector<ControllerEntry> &list, int address);

// Adds the controller, keeping the list in address order; an empty (or blank) name becomes the
// default one. Returns the refusal and leaves the list as it was when it cannot be added.
std::optional<std::string> AddController(std::vector<ControllerEntry> &list, int address,
                                         std::string_view name = {});

// Removes the controller; false when it is not in the list.
bool RemoveController(std::vector<ControllerEntry> &list, std::uint8_t address);

// The name as it is kept: blanks at either end and line breaks and other control characters
// dropped, so that a name stays one line in the table and in the stored text.
std::string CleanControllerName(std::string_view name);

// Why `name` cannot become a controller's name, or none when it can (it is not blank once
// cleaned).
std::optional<std::string> RenameRefusal(std::string_view name);

// Renames the controller to the cleaned name. Returns the refusal (a blank name, an address not in
// the list) and leaves the list as it was.
std::optional<std::string> RenameController(std::vector<ControllerEntry> &list,
                                            std::uint8_t address, std::string_view name);

// The lowest address of 1..247 not in the list, offered when one is added; none when all are.
std::optional<std::uint8_t> FirstFreeAddress(const std::vector<ControllerEntry> &list);

// The stored form: "5=炉 1" per controller, in list order.
std::vector<std::string> ControllerListToStrings(const std::vector<ControllerEntry> &list);
// The list back from its stored form, in address order. A text that is not "address=name" with an
// address of 1..247 (written as digits only), or whose address came before, is left out: a
// hand-edited settings file cannot bring in a controller the window would refuse.
std::vector<ControllerEntry> ControllerListFromStrings(const std::vector<std::string> &texts);

// The settings key of a port's list: "controllers/" and the port's name with every character
// but letters, digits, '.', '_' and '-' written as %XX, since QSettings takes '/' and '\' in a
// key as groups ("/dev/ttyUSB0" -> "controllers/%2Fdev%2FttyUSB0", "COM4" -> "controllers/COM4").
std::string ControllerSettingsKey(std::string_view portName);

// A search of the line for controllers, as the overview tells it beneath the found addresses:
// "搜索中：12 / 247，找到 2 个", "搜索完成：找到 2 个控制器", "搜索已取消：找到 2 个控制器".
enum class ScanState
{
    Running,
    Finished,
    Cancelled
};
std::string ScanStatusText(ScanState state, int done, int total, std::size_t found);

} // namespace kv9
