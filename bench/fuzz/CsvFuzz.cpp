// The CSV the export writes: any fields (split from the input at byte 0x1F) and any doubles
// (the input's bytes read eight at a time) must read back exactly through ParseCsv and
// ParseCsvNumber, whatever quotes, commas and line breaks they hold.

#include "Csv.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0x1F)
            fields.emplace_back();
        else
            fields.back() += char(data[i]);
    }
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        double v;
        std::memcpy(&v, data + i, 8);
        const std::string text = kv9::CsvNumber(v);
        if (!std::isfinite(v)) {
            if (!text.empty())
                std::abort();
            continue;
        }
        if (text.find_first_not_of("-0123456789.e+") != std::string::npos ||
            kv9::ParseCsvNumber(text) != v) {
            std::fprintf(stderr, "number %.17g written as %s\n", v, text.c_str());
            std::abort();
        }
        fields.push_back(text);
    }
    std::string csv;
    kv9::AppendCsvRecord(csv, fields);
    kv9::AppendCsvRecord(csv, fields);
    std::string error;
    const auto records = kv9::ParseCsv(csv, &error);
    if (!records || records->size() != 2 || (*records)[0] != fields || (*records)[1] != fields) {
        std::fprintf(stderr, "record did not read back: %s\n", error.c_str());
        std::abort();
    }
    // Reading must never crash on what a person might hand it either.
    kv9::ParseCsv(std::string_view(reinterpret_cast<const char *>(data), size), &error);
    return 0;
}
