#include "extension/command_line_logger.h"

#include <algorithm>
#include <cstring>

#include "extension/bui_alert_view.h"
#include "platform/foundation/device_root.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/objects/notification_center.h"
#include "platform/foundation/objects/run_loop.h"
#include "platform/foundation/objects/task.h"
#include "platform/foundation/path_utilities.h"
#include "platform/foundation/root_rights.h"
#include "shared/constants.h"

namespace {

const char kIdleTitle[] = "Command Line Output";

Class* loggerClass() {
    static Class* cls = objc_defineClass(
        "CommandLineLogger", objc_getClass("UIViewController"),
        {
            {"viewDidLoad", imp_implementationWithMethod(&CommandLineLogger::viewDidLoad)},
            {"viewWillDisappear:",
             imp_implementationWithMethod(&CommandLineLogger::viewWillDisappear)},
            {"clearText", imp_implementationWithMethod(&CommandLineLogger::clearText)},
            {"loadView", imp_implementationWithMethod(&CommandLineLogger::loadView)},
            {"closeView", imp_implementationWithMethod(&CommandLineLogger::closeView)},
            {"didReceiveData:", imp_implementationWithMethod(&CommandLineLogger::didReceiveData)},
            {"taskTerminated:", imp_implementationWithMethod(&CommandLineLogger::taskTerminated)},
            {"updateText:", imp_implementationWithMethod(&CommandLineLogger::updateText)},
            {"shouldAutorotateToInterfaceOrientation:",
             imp_implementationWithMethod(
                 &CommandLineLogger::shouldAutorotateToInterfaceOrientation)},
            {"shouldAutorotate",
             imp_implementationWithMethod(&CommandLineLogger::shouldAutorotate)},
            {"supportedInterfaceOrientations",
             imp_implementationWithMethod(&CommandLineLogger::supportedInterfaceOrientations)},
            {"preferredInterfaceOrientationForPresentation",
             imp_implementationWithMethod(
                 &CommandLineLogger::preferredInterfaceOrientationForPresentation)},
            {"isExecuting", imp_implementationWithMethod(&CommandLineLogger::isExecuting)},
            {"confirmStop", imp_implementationWithMethod(&CommandLineLogger::confirmStop)},
        });
    return cls;
}

// Output is 7-bit ASCII; any other byte shows as U+FFFD and the run goes on.
std::string decodeASCII(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x80)
            text.push_back(c);
        else
            text += "\xEF\xBF\xBD";
    }
    return text;
}

}  // namespace

CommandLineLogger::CommandLineLogger() { object_setClass(this, loggerClass()); }

CommandLineLogger::~CommandLineLogger() = default;

void CommandLineLogger::loadView() {
    auto output = std::make_shared<UITextView>(UIScreen::mainScreen()->bounds());
    setOutputView(output);
    output->setUserInteractionEnabled(true);
    output->setScrollEnabled(true);
    output->setEditable(false);
    output->setSelectable(true);
    output->setTextColor(UIColor::whiteColor());
    // Without that font the view keeps its default one.
    if (auto font = UIFont::fontWithNameSize("Adale Mono", 12)) output->setFont(*font);
    output->setBackgroundColor(UIColor::blackColor());
    setView(output);
}

void CommandLineLogger::viewDidLoad() {
    UIViewController::viewDidLoad();
    isExecuting_ = false;
    setTitle(kIdleTitle);
    // On a pad the popover is closed by a tap outside it: no Close button.
    if (UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad) return;
    auto close =
        std::make_shared<UIBarButtonItem>("Close", 2, shared_from_this(), selector<"closeView">());
    close->setEnabled(false);
    navigationItem()->setRightBarButtonItem(close);
}

void CommandLineLogger::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    clearText();
    setTitle(kIdleTitle);
    // Once closed, the console shows nothing more of a run that has ended.
    if (!isExecuting_) stopReading();
}

void CommandLineLogger::clearText() {
    if (outputView_) outputView_->setText("");
}

void CommandLineLogger::closeView() {
    auto container = navigationController();
    auto presented = container ? std::static_pointer_cast<UIViewController>(container)
                               : std::static_pointer_cast<UIViewController>(shared_from_this());
    if (auto presenting = presented->presentingViewController())
        presenting->dismissViewControllerAnimatedCompletion(true, nullptr);
}

std::shared_ptr<UIBarButtonItem> CommandLineLogger::closeButton() const {
    return const_cast<CommandLineLogger*>(this)->navigationItem()->rightBarButtonItem();
}

void CommandLineLogger::executeShellCommandAtPathWithArguments(
    const std::string& launchPath, const std::vector<std::string>& arguments) {
    view();  // the output view exists before anything is shown in it
    stopReading();
    task_ = std::make_shared<NSTask>();
    toolPath_ = launchPath;
    setTitle("Executing...");
    isExecuting_ = true;
    toolEnded_ = false;
    stopped_ = false;
    if (auto close = closeButton()) close->setEnabled(false);

    task_->setCurrentDirectoryPath(foundation::devicePath("/var/root"));
    const std::vector<std::string> command =
        foundation::commandWithRootRights(launchPath, arguments);
    task_->setLaunchPath(command.front());
    task_->setArguments({command.begin() + 1, command.end()});
    // Run through pkexec, the tool is root and Stop's signals cannot reach it; the end of its
    // standard input can, and the package installer stops dpkg and itself there. Started
    // directly, the tool keeps the host's standard input.
    task_->setStopsThroughStandardInput(command.front() != launchPath);
    auto out = std::make_shared<NSPipe>(), err = std::make_shared<NSPipe>();
    task_->setStandardOutput(out);
    task_->setStandardError(err);
    outHandle_ = out->fileHandleForReading();
    errHandle_ = err->fileHandleForReading();

    // Nothing runs in either case, so the run ends here and the console can be closed.
    if (!foundation::isExecutableFileAtPath(launchPath)) {
        updateText("Error File not found at Path: " + launchPath);
        finishRun();
        return;
    }
    if (!task_->launch()) {
        updateText("Error Cannot start " + launchPath + ": " + task_->launchError());
        finishRun();
        return;
    }

    if (!stopButton_)
        stopButton_ = std::make_shared<UIBarButtonItem>(
            "Stop", UIBarButtonItemStylePlain, shared_from_this(), selector<"confirmStop">());
    navigationItem()->setLeftBarButtonItem(stopButton_);
    id self = shared_from_this();
    auto center = NSNotificationCenter::defaultCenter();
    center->addObserver(self, selector<"taskTerminated:">(), NSTaskDidTerminateNotification, task_);
    for (const auto& handle : {outHandle_, errHandle_}) {
        center->addObserver(self, selector<"didReceiveData:">(),
                            NSFileHandleDataAvailableNotification, handle);
        handle->waitForDataInBackgroundAndNotify();
    }
    auto running = task_;
    NSRunLoop::runUntil([this, running] { return task_ != running || !isExecuting_; });
}

void CommandLineLogger::didReceiveData(const id& notification) {
    id handle = msgSend<id>(notification, selector<"object">());
    auto* reader = dynamic_cast<NSFileHandle*>(handle.get());
    if (!reader) return;
    std::string chunk = reader->availableData();
    if (!chunk.empty()) updateText(decodeASCII(chunk));
    // At its end a stream has nothing more to say.
    if (reader->atEndOfStream())
        NSNotificationCenter::defaultCenter()->removeObserver(
            shared_from_this(), NSFileHandleDataAvailableNotification, handle);
    else
        reader->waitForDataInBackgroundAndNotify();
    if (toolEnded_) {
        size_t& owed = reader == outHandle_.get() ? outOwed_ : errOwed_;
        owed = reader->atEndOfStream() ? 0 : owed - std::min(owed, chunk.size());
        if (outOwed_ == 0 && errOwed_ == 0) finishRun();
    }
}

void CommandLineLogger::taskTerminated(const id& notification) {
    NSNotificationCenter::defaultCenter()->removeObserver(
        shared_from_this(), NSTaskDidTerminateNotification,
        msgSend<id>(notification, selector<"object">()));
    // Everything the tool wrote is in the pipes now: the run ends ("Done") once that much has
    // been shown, read in the usual pieces so the screen stays live. A child the tool left
    // running may keep the pipes open and write more: that shows as it comes, after the end.
    toolEnded_ = true;
    outOwed_ = outHandle_->pendingByteCount();
    errOwed_ = errHandle_->pendingByteCount();
    if (outOwed_ == 0 && errOwed_ == 0) finishRun();
}

void CommandLineLogger::finishRun() {
    if (!isExecuting_) return;
    // "Done" once everything the tool wrote is on the screen.
    if (outputView_ && !outputView_->isShowingAllText()) {
        std::weak_ptr<objc_object> weakSelf = weak_from_this();
        outputView_->whenAllTextIsShown([weakSelf, running = task_] {
            auto self = std::static_pointer_cast<CommandLineLogger>(weakSelf.lock());
            if (self && self->task_ == running) self->finishRun();
        });
        return;
    }
    // The title says "Done" for every end; how the tool ended is the output's last line.
    if (task_ && task_->processIdentifier() > 0 && !task_->isRunning()) {
        std::string end;
        if (stopped_)
            end = "[stopped]";
        else if (task_->terminationReason() == NSTaskTerminationReasonUncaughtSignal)
            end = "[ended by signal " + std::to_string(task_->terminationStatus()) + ": " +
                  strsignal(task_->terminationStatus()) + "]";
        else if (foundation::rootRightsWereRefused(task_->launchPath(), task_->terminationStatus()))
            end =
                "[not authorised: exit status " + std::to_string(task_->terminationStatus()) + "]";
        else if (task_->terminationStatus() != 0)
            end = "[exit status " + std::to_string(task_->terminationStatus()) + "]";
        if (!end.empty()) {
            const std::optional<char> last = outputView_ ? outputView_->lastByte() : std::nullopt;
            updateText((!last || *last == '\n' ? "" : "\n") + end + "\n");
        }
    }
    setTitle("Done");
    isExecuting_ = false;
    if (auto close = closeButton()) close->setEnabled(true);
    navigationItem()->setLeftBarButtonItem(nullptr);
    // A question about a tool that has ended has no answer left.
    if (auto question = std::move(stopQuestion_))
        question->dismissWithClickedButtonIndexAnimated(question->cancelButtonIndex(), false);
}

void CommandLineLogger::stopReading() {
    auto center = NSNotificationCenter::defaultCenter();
    center->removeObserver(shared_from_this());
    for (const auto& handle : {outHandle_, errHandle_})
        if (handle) handle->closeFile();
}

void CommandLineLogger::confirmStop() {
    if (!isExecuting_ || !task_ || stopQuestion_) return;
    const std::string& path = toolPath_;
    auto question = std::make_shared<BUIAlertView>(
        "Stop", "Stop " + foundation::lastPathComponent(path) + " and everything it started?",
        nullptr, "Cancel", std::vector<std::string>{"Stop"});
    stopQuestion_ = question;
    std::weak_ptr<objc_object> weakSelf = weak_from_this();
    auto running = task_;
    question->showWithDismissBlock(
        [weakSelf, running](const id& alert, int64_t index, const std::string&) {
            auto self = std::static_pointer_cast<CommandLineLogger>(weakSelf.lock());
            if (!self || self->stopQuestion_ != alert) return;
            self->stopQuestion_.reset();
            auto shown = std::dynamic_pointer_cast<UIAlertView>(alert);
            if (shown && index == shown->cancelButtonIndex()) return;
            // Its end comes as for any tool: what it printed stays, then "Done".
            if (self->task_ == running && running->isRunning()) {
                self->stopped_ = true;
                running->terminateAll(kStopGraceSeconds);
            }
        });
}

void CommandLineLogger::updateText(const std::string& text) {
    // Appended in place: rewriting the whole text per chunk would stall on long output.
    if (outputView_) outputView_->appendText(text);
}

int64_t CommandLineLogger::preferredInterfaceOrientationForPresentation() const {
    return UIApplication::sharedApplication()->statusBarOrientation();
}
