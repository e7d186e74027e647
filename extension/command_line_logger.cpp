#include "extension/command_line_logger.h"

#include "platform/foundation/device_root.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/objects/notification_center.h"
#include "platform/foundation/objects/run_loop.h"
#include "platform/foundation/objects/task.h"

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
    task_ = std::make_shared<NSTask>();
    setTitle("Executing...");
    isExecuting_ = true;
    if (auto close = closeButton()) close->setEnabled(false);

    task_->setCurrentDirectoryPath(foundation::devicePath("/var/root"));
    task_->setLaunchPath(launchPath);
    task_->setArguments(arguments);
    auto out = std::make_shared<NSPipe>(), err = std::make_shared<NSPipe>();
    task_->setStandardOutput(out);
    task_->setStandardError(err);
    outHandle_ = out->fileHandleForReading();
    errHandle_ = err->fileHandleForReading();

    if (!foundation::isExecutableFileAtPath(launchPath) || !task_->launch()) {
        updateText("Error File not found at Path: " + launchPath);
        // Nothing runs, so the run ends here and the console can be closed.
        setTitle("Done");
        isExecuting_ = false;
        if (auto close = closeButton()) close->setEnabled(true);
        return;
    }

    id self = shared_from_this();
    auto center = NSNotificationCenter::defaultCenter();
    center->addObserver(self, selector<"taskTerminated:">(), NSTaskDidTerminateNotification, task_);
    for (const id& handle : {outHandle_, errHandle_}) {
        center->addObserver(self, selector<"didReceiveData:">(),
                            NSFileHandleDataAvailableNotification, handle);
        static_cast<NSFileHandle*>(handle.get())->waitForDataInBackgroundAndNotify();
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
    if (!reader->atEndOfStream()) reader->waitForDataInBackgroundAndNotify();
}

void CommandLineLogger::drain(const id& handle) {
    auto* reader = dynamic_cast<NSFileHandle*>(handle.get());
    if (!reader) return;
    for (std::string chunk; !(chunk = reader->availableData()).empty();)
        updateText(decodeASCII(chunk));
}

void CommandLineLogger::taskTerminated(const id&) {
    // Nothing the tool wrote is lost: both pipes are read to their end first.
    drain(outHandle_);
    drain(errHandle_);
    finishRun();
}

void CommandLineLogger::finishRun() {
    setTitle("Done");
    isExecuting_ = false;
    NSNotificationCenter::defaultCenter()->removeObserver(shared_from_this());
    if (auto close = closeButton()) close->setEnabled(true);
}

void CommandLineLogger::updateText(const std::string& text) {
    // Appended in place: rewriting the whole text per chunk would stall on long output.
    if (outputView_) outputView_->appendText(text);
}

int64_t CommandLineLogger::preferredInterfaceOrientationForPresentation() const {
    return UIApplication::sharedApplication()->statusBarOrientation();
}
