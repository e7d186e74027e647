// Reports: every problem the runtime finds becomes one line of text that goes to one
// replaceable handler and is kept as the thread's last error.

#include <cxxabi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <typeinfo>

#include "platform/runtime/runtime_internal.h"

namespace {

void writeToStandardError(const std::string& message) {
    std::fprintf(stderr, "QVRuntime: %s\n", message.c_str());
}

// Any thread may report while another installs a handler.
std::atomic<objc_reportHandler>& installedHandler() {
    // A null pointer is never stored here, since objc_setReportHandler turns null into the
    // default, so report can call what it loads without a check.
    static std::atomic<objc_reportHandler> handler{&writeToStandardError};
    return handler;
}

std::string& lastError() {
    // One message per thread: a failure on another thread neither overwrites nor shows up in this
    // one.
    thread_local std::string message;
    return message;
}

// The search resumes after the inserted text, so a replacement that contains from is not expanded
// again. The from text must not be empty: it would be found at every position and the loop would
// not end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

objc_reportHandler objc_setReportHandler(objc_reportHandler handler) {
    // The exchange is one atomic step, so two threads installing handlers each get back the one
    // they really displaced.
    return installedHandler().exchange(handler ? handler : &writeToStandardError);
}

std::string objc_lastError() { return lastError(); }

void objc_clearLastError() { lastError().clear(); }

namespace objc_internal {

std::string report(std::string message) {
    // The handler runs before the last error is stored. A handler that reads objc_lastError()
    // still sees the earlier problem, and if it causes a report itself, the outer message is the
    // one that remains.
    installedHandler().load()(message);
    lastError() = message;
    return message;
}

std::string typeName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // The demangled buffer is malloc memory owned here. It is copied into name before being freed,
    // and when demangling fails the raw name is used and free receives null, which it accepts.
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    name = replaceAll(std::move(name),
                      "std::__cxx11::basic_string<char, std::char_traits<char>, "
                      "std::allocator<char> >",
                      "std::string");
    name = replaceAll(std::move(name), "std::shared_ptr<objc_object>", "id");
    name = replaceAll(std::move(name), "objc_selector const*", "SEL");
    return replaceAll(std::move(name), "objc_class*", "Class*");
}

std::string methodName(Class* cls, SEL sel) {
    return std::string("-[") + class_getName(cls) + " " + sel_getName(sel) + "]";
}

}  // namespace objc_internal

namespace objc_detail {

using objc_internal::methodName;
using objc_internal::report;
using objc_internal::typeName;

imp_base::~imp_base() = default;

std::string reportNilImplementation(const id& self, SEL sel) {
    return report(methodName(object_getClass(self), sel) +
                  ": called through a null implementation");
}

std::string reportSignatureMismatch(const id& self, SEL sel, const imp_base& imp,
                                    const std::type_info& called) {
    return report(methodName(object_getClass(self), sel) + ": signature mismatch: called as " +
                  typeName(called) + " but the implementation is " + typeName(imp.signature()));
}

std::string reportReceiverType(const objc_object* self, SEL sel, const std::type_info& expected) {
    // classOf takes the plain pointer and accepts null, so a nil receiver is named "nil" in the
    // method name as well as at the end of the line.
    return report(methodName(objc_internal::classOf(self), sel) + ": the implementation needs a " +
                  typeName(expected) + " receiver but got " +
                  (self ? "a " + typeName(typeid(*self)) : "nil"));
}

std::string reportResultType(const id& self, SEL sel, const id& result,
                             const std::type_info& expected) {
    // The result must not be nil here, because it is dereferenced. typeid on a reference to a
    // polymorphic base gives the object's dynamic type.
    const objc_object& object = *result;
    return report(methodName(object_getClass(self), sel) + ": the result was asked for as " +
                  typeName(expected) + " but is " + typeName(typeid(object)) + " (class " +
                  class_getName(object_getClass(result)) + ")");
}

void reportIvarOwnerType(const objc_object& object, const std::type_info& expected) {
    report(std::string("object_getIvar: the ivar belongs to a ") + typeName(expected) +
           " but the object is a " + typeName(typeid(object)));
}

}  // namespace objc_detail
