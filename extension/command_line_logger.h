#pragma once
// The command output console: runs a tool as a child process and shows what it writes to its
// standard output and standard error, live, white on black.

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/uikit.h"

class NSTask;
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
    // Runs the tool at `launchPath` with `arguments`, each reaching it as one argument, in the
    // device's /var/root; returns once the tool has ended and its output is shown (the event
    // loop keeps running meanwhile), or at once when the path is no executable file.
    void executeShellCommandAtPathWithArguments(const std::string& launchPath,
                                                const std::vector<std::string>& arguments);
    // One chunk from a pipe's read end (the notification's object).
    void didReceiveData(const id& notification);
    // The child has ended.
    void taskTerminated(const id& notification);
    // Appends to the output.
    void updateText(const std::string& text);

    bool shouldAutorotateToInterfaceOrientation(int64_t) const { return true; }
    bool shouldAutorotate() const { return true; }
    uint64_t supportedInterfaceOrientations() const { return 30; }
    int64_t preferredInterfaceOrientationForPresentation() const;

    std::shared_ptr<UITextView> outputView() const { return outputView_; }
    void setOutputView(std::shared_ptr<UITextView> view) { outputView_ = std::move(view); }
    bool isExecuting() const { return isExecuting_; }
    std::shared_ptr<NSTask> task() const { return task_; }

  private:
    // Reads whatever a read end still holds and shows it.
    void drain(const id& handle);
    // The end of a run: title, flag, notifications, close button.
    void finishRun();
    std::shared_ptr<UIBarButtonItem> closeButton() const;

    bool isExecuting_ = false;
    std::shared_ptr<UITextView> outputView_;
    std::shared_ptr<NSTask> task_;
    id outHandle_, errHandle_;
};
