#pragma once
// The general pasteboard: the desktop clipboard. It holds one item, offered in one or more
// representations, each a MIME type with its bytes; a program that pastes takes the one it
// understands.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/runtime.h"

// One representation of the pasteboard's item.
struct PasteboardRepresentation {
    std::string type;   // a MIME type, "text/plain" for text
    std::string bytes;  // for "text/plain", UTF-8
};

class UIPasteboard : public objc_object {
  public:
    static Class* objcClass();
    static std::shared_ptr<UIPasteboard> generalPasteboard();
    UIPasteboard();

    // "string" / "setString:" (UTF-8); empty when the clipboard holds no text.
    std::string string() const;
    void setString(const std::string& text);
    // "setItems:" with one item: replaces what the clipboard held by these representations.
    void setItemRepresentations(const std::vector<PasteboardRepresentation>& representations);
    // "dataForPasteboardType:": the bytes offered under `type`, byte for byte; none when the
    // clipboard offers nothing under it.
    std::optional<std::string> dataForPasteboardType(const std::string& type) const;
};
