#pragma once
// What went wrong, as the device's error objects tell it: a domain, a code within it and a
// sentence for the user.

#include <cstdint>
#include <string>

#include "platform/runtime/runtime.h"

class NSError : public objc_object {
  public:
    static Class* objcClass();
    NSError();
    NSError(std::string domain, int64_t code, std::string localizedDescription);

    std::string domain;
    int64_t code = 0;
    std::string localizedDescription;
};
