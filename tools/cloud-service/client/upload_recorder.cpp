/*
 * Lets a C++ object receive delegate callbacks by mapping selectors to its methods in a class
 * registered with the runtime. The constructor attaches that class to the instance, and the
 * callbacks then append to the records that callers read back.
 */
#include "tools/cloud-service/client/upload_recorder.h"

Class* UploadRecorder::objcClass() {
    // The static local registers the class once, on first use; later instances share it.
    static Class* const cls =
        objc_defineClass("CloudUploadRecorder", objc_getClass("NSObject"),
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

void UploadRecorder::uploaded(const id&, const std::string& remote, const std::string& local,
                              const id& metadata) {
    events.push_back("uploaded " + remote + " from " + local);
    // The cast leaves the pointer null when the metadata is of another type, though the upload
    // still counts as ended.
    stored = std::dynamic_pointer_cast<DBMetadata>(metadata);
}

void UploadRecorder::progressed(const id&, double progress, const std::string&,
                                const std::string&) {
    // The parameter hides the field of the same name, hence the explicit this.
    this->progress.push_back(progress);
}

void UploadRecorder::failed(const id&, const id&) { events.push_back("failed"); }

void UploadRecorder::refused(const id&, const std::string& userId) {
    // ended() compares the last event with the prefix "authorisation", so changing this wording
    // would make a refusal count as an end.
    events.push_back("authorisation failure " + userId);
}
