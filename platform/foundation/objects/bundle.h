#pragma once
// A bundle: a folder holding a program's resources. The main bundle is the folder of the
// running program's executable.

#include <memory>
#include <string>

#include "platform/runtime/runtime.h"

class NSBundle : public objc_object {
  public:
    static Class* objcClass();
    // "mainBundle": the folder of /proc/self/exe, made once.
    static std::shared_ptr<NSBundle> mainBundle();
    explicit NSBundle(std::string path);

    // "bundlePath".
    const std::string& bundlePath() const { return path_; }
    // "pathForResource:ofType:": "<bundle>/<name>.<type>" when a file is there, else empty.
    std::string pathForResourceOfType(const std::string& name, const std::string& type) const;

  private:
    std::string path_;
};
