#pragma once
// The command output console: runs a tool as a child process and shows what it writes to its
// standard output and standard error, live, white on black.
//
// A run ends ("Done") when the tool has ended and everything it wrote is shown; a last line then
// tells an end that was not a success: "[exit status N]", "[ended by signal N: NAME]",
// "[not authorised: exit status N]" when pkexec refused the tool root rights (root_rights.h), or
// "[stopped]" after Stop. What a child
// the tool left running writes to the pipes still shows afterwards, until the pipes close, the
// console disappears or the next run starts. While a tool runs, a Stop button at the left of the
// navigation bar (phone and pad alike; Close stays disabled) asks first, then ends the tool and
// everything it started, wherever it went: SIGTERM to all of it, SIGKILL a few seconds later to
// what is left, also what was started meanwhile. A tool that pkexec runs as root, out of the
// signals' reach, gets a socket as its standard input that Stop ends first, so it can stop
// itself there (the package installer does); a tool started directly keeps the host's.

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/uikit.h"

class NSFileHandle;
class NSTask;
class UIAlertView;
class UIBarButtonItem;
class UITextView;

class CommandLineLogger : public UIViewController {
  public:
    CommandLineLogger();
    ~CommandLineLogger() override;

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    void clearText();
    void loadView() override;
    // Closes the console's container; the Close button's action.
    void closeView();
    // Runs the tool at `launchPath` with `arguments`, each reaching it as one argument byte for
    // byte, in the device's /var/root; returns once the tool has ended and what it wrote so far
    // is shown (the event loop keeps running meanwhile), or at once when it cannot be started.
    void executeShellCommandAtPathWithArguments(const std::string& launchPath,
                                                const std::vector<std::string>& arguments);
    // One chunk from a pipe's read end (the notification's object).
    void didReceiveData(const id& notification);
    // The child has ended.
    void taskTerminated(const id& notification);
    // Appends to the output.
    void updateText(const std::string& text);
    // The Stop button's action: asks, then ends the running tool and everything it started.
    void confirmStop();

    bool shouldAutorotateToInterfaceOrientation(int64_t) const { return true; }
    bool shouldAutorotate() const { return true; }
    uint64_t supportedInterfaceOrientations() const { return 30; }
    int64_t preferredInterfaceOrientationForPresentation() const;

    std::shared_ptr<UITextView> outputView() const { return outputView_; }
    void setOutputView(std::shared_ptr<UITextView> view) { outputView_ = std::move(view); }
    bool isExecuting() const { return isExecuting_; }
    std::shared_ptr<NSTask> task() const { return task_; }

  private:
    // The end of a run: title, flag, close button, stop button.
    void finishRun();
    // Stops reading the last run's pipes.
    void stopReading();
    std::shared_ptr<UIBarButtonItem> closeButton() const;

    bool isExecuting_ = false;
    std::shared_ptr<UITextView> outputView_;
    std::shared_ptr<NSTask> task_;
    std::string toolPath_;  // the tool the task runs, also when pkexec starts it
    std::shared_ptr<NSFileHandle> outHandle_, errHandle_;
    // Once the tool has ended: how much of what it left in each pipe is still to be shown.
    bool toolEnded_ = false;
    bool stopped_ = false;  // Stop was chosen for this run
    size_t outOwed_ = 0, errOwed_ = 0;
    std::shared_ptr<UIBarButtonItem> stopButton_;
    std::shared_ptr<UIAlertView> stopQuestion_;  // while it is shown
};
