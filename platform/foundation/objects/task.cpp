#include "platform/foundation/objects/task.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include "platform/foundation/objects/notification_center.h"

namespace {

Class* defineClass(const char* name) { return objc_defineClass(name, objc_getClass("NSObject")); }

QString fromBytes(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace

NSFileHandle::NSFileHandle() {
    static Class* cls = defineClass("NSFileHandle");
    object_setClass(this, cls);
}

NSFileHandle::~NSFileHandle() = default;

void NSFileHandle::attach(QProcess* process, int channel) {
    process_ = process;
    channel_ = channel;
    ended_ = false;
}

std::string NSFileHandle::availableData() {
    if (!process_) return {};
    QByteArray bytes =
        channel_ == 0 ? process_->readAllStandardOutput() : process_->readAllStandardError();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

long long NSFileHandle::pendingBytes() const {
    if (!process_) return 0;
    // bytesAvailable() speaks of the current read channel: switch to ours for the question.
    QProcess::ProcessChannel previous = process_->readChannel();
    process_->setReadChannel(channel_ == 0 ? QProcess::StandardOutput : QProcess::StandardError);
    long long pending = process_->bytesAvailable();
    process_->setReadChannel(previous);
    return pending;
}

bool NSFileHandle::atEndOfStream() const { return !process_ || (ended_ && pendingBytes() == 0); }

void NSFileHandle::waitForDataInBackgroundAndNotify() {
    waiting_ = true;
    if (!process_ || ended_ || pendingBytes() > 0) notifyLater();
}

void NSFileHandle::dataArrived() {
    if (waiting_) notifyLater();
}

void NSFileHandle::streamEnded() {
    ended_ = true;
    if (waiting_) notifyLater();
}

void NSFileHandle::notifyLater() {
    if (notifyQueued_) return;
    notifyQueued_ = true;
    std::weak_ptr<objc_object> weak = weak_from_this();
    QTimer::singleShot(0, QCoreApplication::instance(), [weak] {
        id self = weak.lock();
        if (!self) return;
        auto* handle = static_cast<NSFileHandle*>(self.get());
        handle->notifyQueued_ = false;
        if (!handle->waiting_) return;
        handle->waiting_ = false;
        NSNotificationCenter::defaultCenter()->postNotificationName(
            NSFileHandleDataAvailableNotification, self);
    });
}

NSPipe::NSPipe() : reader_(std::make_shared<NSFileHandle>()) {
    static Class* cls = defineClass("NSPipe");
    object_setClass(this, cls);
}

NSTask::NSTask() {
    static Class* cls = defineClass("NSTask");
    object_setClass(this, cls);
}

NSTask::~NSTask() {
    // The handles may outlive the task; they read nothing more once it is gone.
    for (const auto& pipe : {stdout_, stderr_})
        if (pipe) pipe->fileHandleForReading()->attach(nullptr, 0);
    if (process_) {
        process_->disconnect();
        if (process_->state() != QProcess::NotRunning) {
            process_->kill();
            process_->waitForFinished(1000);
        }
    }
}

bool NSTask::isRunning() const { return running_; }

bool NSTask::launch() {
    if (running_ || process_) {
        launchError_ = "a task is launched once";
        return false;
    }
    process_ = std::make_unique<QProcess>();
    QProcess* p = process_.get();
    p->setProgram(fromBytes(launchPath_));
    QStringList args;
    for (const auto& a : arguments_) args << fromBytes(a);
    p->setArguments(args);
    if (!currentDirectory_.empty()) p->setWorkingDirectory(fromBytes(currentDirectory_));
    p->setInputChannelMode(QProcess::ForwardedInputChannel);
    p->setProcessChannelMode(QProcess::SeparateChannels);

    std::weak_ptr<objc_object> weak = weak_from_this();
    auto handle = [](const std::shared_ptr<NSPipe>& pipe) {
        return pipe ? pipe->fileHandleForReading() : nullptr;
    };
    auto out = handle(stdout_), err = handle(stderr_);
    if (out) out->attach(p, 0);
    if (err) err->attach(p, 1);
    QObject::connect(p, &QProcess::readyReadStandardOutput, [out] {
        if (out) out->dataArrived();
    });
    QObject::connect(p, &QProcess::readyReadStandardError, [err] {
        if (err) err->dataArrived();
    });
    QObject::connect(p, &QProcess::finished, [weak, out, err](int status, QProcess::ExitStatus) {
        if (out) out->streamEnded();
        if (err) err->streamEnded();
        if (id self = weak.lock()) static_cast<NSTask*>(self.get())->finished(status);
    });
    p->start(QIODevice::ReadOnly);
    if (!p->waitForStarted(-1)) {
        launchError_ = p->errorString().toStdString();
        return false;
    }
    running_ = true;
    return true;
}

void NSTask::finished(int status) {
    terminationStatus_ = status;
    running_ = false;
    id self = shared_from_this();
    // Posted from the event loop, after the streams have reported their end.
    QTimer::singleShot(0, QCoreApplication::instance(), [self] {
        NSNotificationCenter::defaultCenter()->postNotificationName(NSTaskDidTerminateNotification,
                                                                    self);
    });
}
