#pragma once
// The general pasteboard: the desktop clipboard.

#include <memory>
#include <string>

#include "platform/runtime/runtime.h"

class UIPasteboard : public objc_object {
  public:
    static Class* objcClass();
    static std::shared_ptr<UIPasteboard> generalPasteboard();
    UIPasteboard();

    // "string" / "setString:" (UTF-8); empty when the clipboard holds no text.
    std::string string() const;
    void setString(const std::string& text);
};
