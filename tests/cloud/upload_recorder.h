/*
 * Registers a C++ class under four delegate selectors, so that the code under test can call it by
 * message as it would the application's own delegate. Each outcome becomes one line of text that a
 * test can compare; progress values go to a vector of their own.
 */
#pragma once
// The application's side of an upload in the cloud tests: a transfer and session delegate that
// notes every callback, in order, the progress reports apart.

#include <memory>
#include <string>
#include <vector>

#include "platform/cloud/dropbox_transfer.h"
#include "platform/runtime/runtime.h"

// Every callback, in order.
class UploadRecorder : public objc_object {
  public:
    // The static local defines the class at the first call; later recorders share it.
    static Class* objcClass() {
        static Class* const cls =
            objc_defineClass("CloudTestUploadRecorder", objc_getClass("NSObject"),
                             {{"restClient:uploadedFile:from:metadata:",
                               imp_implementationWithMethod(&UploadRecorder::uploaded)},
                              {"restClient:uploadProgress:forFile:from:",
                               imp_implementationWithMethod(&UploadRecorder::progressed)},
                              {"restClient:uploadFileFailedWithError:",
                               imp_implementationWithMethod(&UploadRecorder::failed)},
                              {"sessionDidReceiveAuthorizationFailure:userId:",
                               imp_implementationWithMethod(&UploadRecorder::refused)}});
        return cls;
    }
    // Gives the object the class whose table maps the selectors to the methods below.
    UploadRecorder() { object_setClass(this, objcClass()); }

    void uploaded(const id&, const std::string& remote, const std::string& local,
                  const id& metadata) {
        events.push_back("uploaded " + remote + " from " + local);
        // Null when the metadata is of another type.
        stored = std::dynamic_pointer_cast<DBMetadata>(metadata);
    }
    void progressed(const id&, double progress, const std::string&, const std::string&) {
        // The parameter hides the field, hence this->.
        this->progress.push_back(progress);
    }
    void failed(const id&, const id&) { events.push_back("failed"); }
    void refused(const id&, const std::string& userId) {
        events.push_back("authorisation failure " + userId);
    }

    // Judges by the last event: a refusal alone is no end, but "failed" after it is. The prefix
    // must match the text refused() writes.
    bool ended() const { return !events.empty() && events.back().rfind("authorisation", 0) != 0; }

    std::vector<std::string> events;
    std::vector<double> progress;
    std::shared_ptr<DBMetadata> stored;
};
