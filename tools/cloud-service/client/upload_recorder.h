#pragma once
// The application's side of an upload: a transfer and session delegate that notes every
// callback, in order, the progress reports apart. Free of any test framework, for the tests and
// the benchmarks alike.

#include <memory>
#include <string>
#include <vector>

#include "platform/cloud/dropbox_transfer.h"
#include "platform/runtime/runtime.h"

class UploadRecorder : public objc_object {
  public:
    static Class* objcClass();
    UploadRecorder() { object_setClass(this, objcClass()); }

    void uploaded(const id&, const std::string& remote, const std::string& local,
                  const id& metadata);
    void progressed(const id&, double progress, const std::string&, const std::string&);
    void failed(const id&, const id&);
    void refused(const id&, const std::string& userId);

    // Whether the upload has ended, stored or failed (an authorisation failure alone does not
    // end it).
    bool ended() const { return !events.empty() && events.back().rfind("authorisation", 0) != 0; }

    // "uploaded <remote> from <local>", "failed" and "authorisation failure <user>".
    std::vector<std::string> events;
    std::vector<double> progress;
    std::shared_ptr<DBMetadata> stored;
};
