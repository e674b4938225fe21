/*
 * Reads a user name and an optional password out of a two-line text, and words the complaint about
 * a file that others may read. ParseCredentials cuts the content into views first and judges them
 * afterwards, so strings are built only once the checks have passed. Neither function opens a
 * file: the content and the mode come from the caller.
 */
#include "Credentials.h"

#include "Topics.h"

#include <cstdio>
#include <vector>

namespace kv9::mqtt {

Checked<Credentials> ParseCredentials(std::string_view content)
{
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (content.substr(0, bom.size()) == bom)
        content.remove_prefix(bom.size());

    std::vector<std::string_view> lines;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        // A last line without "\n" must consume the rest here: npos + 1 wraps to 0, and the loop
        // would never end.
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    }
    // Empty lines after the second are let pass, so "user\npass\n\n" is taken.
    for (std::size_t i = 2; i < lines.size(); ++i) {
        if (!lines[i].empty())
            return Checked<Credentials>::Refused("凭据文件只能有两行：第一行用户名，第二行密码");
    }
    if (lines.empty() || lines[0].empty())
        return Checked<Credentials>::Refused("凭据文件的第一行（用户名）为空");
    if (!IsCleanUtf8(lines[0]))
        return Checked<Credentials>::Refused("凭据文件的用户名含控制字符或不是 UTF-8 文本");

    Credentials credentials{std::string(lines[0]), std::nullopt};
    if (lines.size() > 1 && !lines[1].empty())
        credentials.Password = std::string(lines[1]);
    return {std::move(credentials), {}};
}

std::string CredentialsModeProblem(std::string_view path, unsigned mode)
{
    // Read bits of the group (040) and of others (004); writing alone gives nothing away.
    if ((mode & 044u) == 0)
        return {};
    // The mask leaves four octal digits at most, five bytes with the terminator.
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", mode & 07777u);
    return "凭据文件 “" + std::string(path) + "” 可被同组或其他用户读取（权限 " + octal +
           "），请执行 chmod 600";
}

} // namespace kv9::mqtt
