#pragma once
// A small strict JSON reader for tests. A lone \udc80..\udcff escape reads back as the raw
// byte it stands for, so names that are not UTF-8 can be compared with the bytes on disk.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct Json {
    using Array = std::vector<Json>;
    using Object = std::map<std::string, Json>;
    std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<Array>,
                 std::shared_ptr<Object>>
        value;

    bool isNull() const { return std::holds_alternative<std::nullptr_t>(value); }
    const std::string& str() const { return std::get<std::string>(value); }
    double num() const { return std::get<double>(value); }
    bool boolean() const { return std::get<bool>(value); }
    const Array& array() const { return *std::get<std::shared_ptr<Array>>(value); }
    const Object& object() const { return *std::get<std::shared_ptr<Object>>(value); }
    bool has(const std::string& key) const { return object().count(key) != 0; }
    const Json& operator[](const std::string& key) const { return object().at(key); }
    const Json& operator[](size_t i) const { return array().at(i); }
};

// The value of one JSON text, or empty (with `error` set) when it is not valid JSON.
std::optional<Json> parseJson(std::string_view text, std::string* error = nullptr);
