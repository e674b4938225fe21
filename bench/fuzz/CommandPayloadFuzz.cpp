// A command payload from the broker, any bytes: the parser never crashes, and what it accepts
// says the same when written out again the way a client would send it; an id it hands on is clean
// UTF-8, and the result JSON made from it is one line of text with no control characters.
// The broker name line's rules run on the same bytes: a default line name is always a name the
// check takes.

#include "RemoteWrites.h"
#include "StateJson.h"
#include "Csv.h"
#include "Topics.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto parsed = kv9::mqtt::ParseCommandPayload(text);
    if (parsed) {
        const kv9::mqtt::CommandPayload &p = *parsed.Value;
        if (std::isnan(p.Value) || (p.Id && !kv9::mqtt::IsCleanUtf8(*p.Id)))
            std::abort();
        if (std::isfinite(p.Value)) {
            std::string again = "{\"value\":" + kv9::CsvNumber(p.Value);
            if (p.Id)
                again += ",\"id\":" + kv9::JsonString(*p.Id);
            again += "}";
            const auto reread = kv9::mqtt::ParseCommandPayload(again);
            if (!reread || reread.Value->Value != p.Value || reread.Value->Id != p.Id) {
                std::fprintf(stderr, "%s reads back differently\n", again.c_str());
                std::abort();
            }
        }
        kv9::mqtt::CommandResult result;
        result.Id = p.Id;
        result.Value = p.Value;
        for (const char c : kv9::mqtt::ResultJson(result)) {
            if (static_cast<unsigned char>(c) < 0x20)
                std::abort();
        }
    }

    const std::size_t half = size / 2;
    const std::string line = kv9::mqtt::DefaultLineName(text.substr(0, half), text.substr(half));
    if (!kv9::mqtt::CheckLineName(line)) {
        std::fprintf(stderr, "default line name refused: %s\n", line.c_str());
        std::abort();
    }
    return 0;
}
