#pragma once
// How quarvel-search prints the rows of a query: JSON lines or a readable table.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/search/search_datastore.h"

struct IconInfo {
    size_t bytes = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The size and dimensions of PNG data (from its header); empty when it is no PNG.
std::optional<IconInfo> pngIconInfo(const ImageData& data);

// `bytes` as a JSON string literal. Bytes that are not valid UTF-8 are written one by one as
// the escapes \udc80 to \udcff (the byte plus 0xdc00), as Python's surrogateescape does.
void appendJsonString(std::string& out, std::string_view bytes);

// Called with the text so far after each row (table) or each chunk of rows (JSON); it may write
// the text out and clear it, so that a large listing is never held whole.
using Spill = std::function<void(std::string& text)>;

// One line {"query": ..., "rows": [...]} with a newline. `icons` holds one entry per row
// (empty when the row has no icon data), or is empty when icons were not asked for.
void appendJsonQuery(std::string& out, const std::string& query, const SPSearchResultList& rows,
                     const std::vector<std::optional<IconInfo>>& icons, const Spill& spill = {});

// The same query as a readable table; control characters and bytes that are not UTF-8 are
// shown as escapes so that a name cannot disturb the terminal.
void appendTableQuery(std::string& out, const std::string& query, const SPSearchResultList& rows,
                      const std::vector<std::optional<IconInfo>>& icons, const Spill& spill = {});
