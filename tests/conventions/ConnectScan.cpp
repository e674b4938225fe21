/*
 * Finds functor connections without a context object by reading C++ source as plain text, with no
 * parser behind it. The source is first copied with comments and literals turned into spaces of
 * the same length, so an offset in the copy still gives the right line and no bracket or comma
 * inside a literal can upset the counting. Each whole-word connect or singleShot followed by a
 * bracket is then judged by the text to its left, which rules out declarations and the socket
 * call, and by its number of top-level arguments. The helpers share no state, but splitting
 * arguments and looking left both rely on the blanked copy.
 */
#include "ConnectScan.h"

#include <algorithm>
#include <cctype>

namespace {

bool IsIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The source with every comment, string and character literal blanked out; line breaks stay, so
// positions keep their line numbers.
std::string Blanked(std::string_view source)
{
    std::string out(source);
    std::size_t i = 0;
    // Clamped to the end of the text, because a backslash as the very last character pushes the
    // end position one past it.
    const auto blank = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to && k < out.size(); ++k) {
            if (out[k] != '\n')
                out[k] = ' ';
        }
    };
    while (i < source.size()) {
        if (source.compare(i, 2, "//") == 0) {
            const std::size_t end = source.find('\n', i);
            const std::size_t stop = end == std::string_view::npos ? source.size() : end;
            blank(i, stop);
            i = stop;
        } else if (source.compare(i, 2, "/*") == 0) {
            // The search starts two characters on, so the star of the opening mark cannot also
            // serve as the star of the closing one.
            const std::size_t end = source.find("*/", i + 2);
            const std::size_t stop = end == std::string_view::npos ? source.size() : end + 2;
            blank(i, stop);
            i = stop;
        } else if (source[i] == 'R' && i + 1 < source.size() && source[i + 1] == '"' &&
                   (i == 0 || !IsIdentifierChar(source[i - 1]))) {
            const std::size_t open = source.find('(', i + 2);
            if (open == std::string_view::npos)
                break;
            // For R"x(a"b)x" the delimiter is the x before the bracket, so the literal ends at )x"
            // and the quote in the middle does not end it.
            const std::string close = ")" + std::string(source.substr(i + 2, open - i - 2)) + "\"";
            const std::size_t end = source.find(close, open);
            const std::size_t stop =
                end == std::string_view::npos ? source.size() : end + close.size();
            blank(i + 1, stop);
            i = stop;
        } else if (source[i] == '"' || source[i] == '\'') {
            // A digit separator (1'000'000) is no character literal.
            if (source[i] == '\'' && i > 0 &&
                std::isxdigit(static_cast<unsigned char>(source[i - 1])) != 0 &&
                i + 1 < source.size() &&
                std::isxdigit(static_cast<unsigned char>(source[i + 1])) != 0) {
                ++i;
                continue;
            }
            const char quote = source[i];
            std::size_t k = i + 1;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // literal. An unpaired quote stops at the line break instead of swallowing the code
            // below.
            while (k < source.size() && source[k] != quote && source[k] != '\n')
                k += source[k] == '\\' ? 2 : 1;
            blank(i + 1, k);
            i = k + 1;
        } else {
            ++i;
        }
    }
    return out;
}

// The top-level arguments of the call whose '(' is at `open`, or nothing when it never closes.
std::vector<std::string> Arguments(const std::string &code, std::size_t open)
{
    // A call with empty brackets gives one empty argument; an empty vector means that a bracket
    // did not match or the text ended inside the call.
    std::vector<std::string> args;
    std::string current;
    int depth = 0;     // (), [] and {}
    int template_ = 0; // <> opened right after a name, as in qOverload<int>
    for (std::size_t i = open + 1; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            if (depth == 0) {
                if (c != ')')
                    return {};
                args.push_back(current);
                return args;
            }
            --depth;
        } else if (c == '<' && i > 0 && IsIdentifierChar(code[i - 1])) {
            ++template_;
        } else if (c == '>' && template_ > 0 && code[i - 1] != '-') {
            --template_;
        } else if (c == ',' && depth == 0 && template_ == 0) {
            // Only a comma outside all brackets splits: connect(a, qOverload<int, int>(&B::c), f)
            // gives three arguments, not four.
            args.push_back(current);
            current.clear();
            continue;
        }
        current += c;
    }
    return {};
}

std::string Trimmed(const std::string &text)
{
    const std::size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

bool StartsWith(const std::string &text, std::string_view prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// What stands right before `at`, skipping blanks: the qualifier of a call (QObject in
// QObject::connect), "::" alone for the global namespace, or a name as in a declaration.
std::string Before(const std::string &code, std::size_t at)
{
    // QObject::connect gives "QObject::" and "return connect" gives "return", while this->connect
    // gives an empty string, as > is neither a name character nor a colon.
    std::size_t k = at;
    while (k > 0 && std::isspace(static_cast<unsigned char>(code[k - 1])) != 0)
        --k;
    std::size_t start = k;
    while (start > 0 && (IsIdentifierChar(code[start - 1]) || code[start - 1] == ':'))
        --start;
    return code.substr(start, k - start);
}

} // namespace

// Results come grouped by name, the connect calls before the singleShot ones, so line numbers rise
// only within each group.
std::vector<ContextlessCall> FindContextlessCalls(std::string_view source)
{
    const std::string code = Blanked(source);
    std::vector<ContextlessCall> found;
    for (const std::string_view name :
         {std::string_view("connect"), std::string_view("singleShot")}) {
        for (std::size_t at = code.find(name); at != std::string::npos;
             at = code.find(name, at + name.size())) {
            const std::size_t end = at + name.size();
            if ((at > 0 && IsIdentifierChar(code[at - 1])) ||
                (end < code.size() && IsIdentifierChar(code[end])))
                continue;
            std::size_t open = end;
            while (open < code.size() && std::isspace(static_cast<unsigned char>(code[open])) != 0)
                ++open;
            if (open >= code.size() || code[open] != '(')
                continue;
            const std::string before = Before(code, at);
            if (before == "::")
                continue; // the socket call
            if (!before.empty() && before.back() != ':' && before != "return")
                continue; // a declaration, as in "bool connect(...)"
            const std::vector<std::string> args = Arguments(code, open);
            bool contextless = false;
            if (name == "connect") {
                // With a context object the functor form has four arguments. Three with SIGNAL in
                // second place are the string-based form, which names a slot and no functor.
                contextless = args.size() == 3 && !StartsWith(Trimmed(args[1]), "SIGNAL");
            } else {
                // singleShot(100, f) and singleShot(100, Qt::PreciseTimer, f) count;
                // singleShot(100, this, f) does not, because its second argument is the context.
                contextless =
                    args.size() == 2 || (args.size() == 3 && StartsWith(Trimmed(args[1]), "Qt::"));
            }
            if (contextless) {
                const int line = 1 + int(std::count(code.begin(), code.begin() + long(at), '\n'));
                found.push_back({line, std::string(name)});
            }
        }
    }
    return found;
}
