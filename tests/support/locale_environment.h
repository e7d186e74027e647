#pragma once
// Sets the locale variables LC_ALL, LC_TIME and LANG for the rest of a scope and puts the
// process's own values back when it ends.

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

class LocaleEnvironment {
  public:
    LocaleEnvironment() {
        for (const char* name : kVariables)
            if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
    }
    ~LocaleEnvironment() {
        for (const char* name : kVariables) unsetenv(name);
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }
    LocaleEnvironment(const LocaleEnvironment&) = delete;
    LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;

    // Each variable is unset when its value is null.
    void set(const char* lcAll, const char* lcTime, const char* lang) {
        const char* values[] = {lcAll, lcTime, lang};
        for (size_t i = 0; i < 3; ++i) {
            if (values[i])
                setenv(kVariables[i], values[i], 1);
            else
                unsetenv(kVariables[i]);
        }
    }

  private:
    static constexpr const char* kVariables[] = {"LC_ALL", "LC_TIME", "LANG"};
    std::vector<std::pair<std::string, std::string>> saved_;
};
