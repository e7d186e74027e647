/*
 * Exercises a C++ runtime modelled on Objective-C's: classes, selectors, messages, hooks,
 * associated objects, instance variables and reports. Most tests build on RuntimeFixture, which
 * gives them a Base and a Derived class and a Probe object of each. They add implementations made
 * from lambdas or member functions, send messages, and check the answer or the calls that the
 * Probe recorded. A refused operation gives an empty result and leaves its reason in
 * objc_lastError, so a test clears that text before a step whose own report, or silence, it wants
 * to see.
 */
#include "platform/runtime/runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// A runtime object that records what was done to it.
class Probe : public objc_object {
  public:
    // The runtime class is set per object and is independent of the C++ type. Two Probes can thus
    // be a Base and a Derived to the runtime, and it is that class which decides what a message
    // finds.
    explicit Probe(Class* cls) { object_setClass(this, cls); }
    // What the implementations recorded, in the order they ran. An empty list is the proof that
    // nothing ran.
    std::vector<std::string> calls;
    id header;
    // Held weakly, so that a test can see what an instance variable reads once its value has been
    // released.
    std::weak_ptr<objc_object> footer;
};

// The object must not be null. One that is not a Probe makes the cast throw std::bad_cast, so a
// wrong receiver cannot pass unnoticed.
Probe& probe(const id& object) { return dynamic_cast<Probe&>(*object); }

// Why a checked send or call did not run; empty when it ran.
template <class R>
std::string reasonNotSent(const objc_result<R>& result) {
    return result ? std::string() : result.error();
}

// An implementation that records `tag` on its Probe receiver.
IMP recorder(std::string tag) {
    // The tag is captured by value because the implementation outlives this call. It returns
    // nothing and takes no arguments besides self and the command, which is the encoding "v@:".
    return imp_implementationWithFunction(
        [tag](const id& self, SEL) { probe(self).calls.push_back(tag); });
}

// An implementation answering a fixed string.
IMP answer(std::string text) {
    // A std::string counts as an object in type encodings, so this implementation is added as
    // "@@:".
    return imp_implementationWithFunction([text](const id&, SEL) { return text; });
}

// Every test gets its own pair of classes, Base and Derived (a subclass of Base), named after
// the test so that no two tests share a class, and one instance of each.
class RuntimeFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // Reports left by an earlier test would otherwise spoil the checks that no error was
        // reported.
        objc_clearLastError();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // For a test B of suite A the prefix is "A.B.", which makes the class names "A.B.Base" and
        // "A.B.Derived".
        prefix = std::string(info->test_suite_name()) + "." + info->name() + ".";
        base = objc_defineClass(prefix + "Base", objc_getClass("NSObject"));
        derived = objc_defineClass(prefix + "Derived", base);
        // A name that is already taken gives null. A fatal failure in SetUp keeps the test's body
        // from running with null classes.
        ASSERT_NE(base, nullptr);
        ASSERT_NE(derived, nullptr);
        baseObject = std::make_shared<Probe>(base);
        derivedObject = std::make_shared<Probe>(derived);
    }

    // A class name of this test.
    std::string name(const char* suffix) const { return prefix + suffix; }

    std::string prefix;
    Class* base = nullptr;
    Class* derived = nullptr;
    std::shared_ptr<Probe> baseObject;
    std::shared_ptr<Probe> derivedObject;
};

// ---- Classes and selectors

class RuntimeClasses : public RuntimeFixture {};

TEST_F(RuntimeClasses, AClassIsFoundByNameOnlyOnceRegistered) {
    Class* pending = objc_allocateClassPair(base, name("Pending"));
    ASSERT_NE(pending, nullptr);
    // Between allocation and registration the class exists and can be used through its pointer,
    // but a lookup by name does not find it.
    EXPECT_EQ(objc_getClass(name("Pending")), nullptr);
    objc_registerClassPair(pending);
    EXPECT_EQ(objc_getClass(name("Pending")), pending);
    EXPECT_STREQ(class_getName(pending), name("Pending").c_str());
    EXPECT_EQ(class_getSuperclass(pending), base);
    EXPECT_EQ(objc_getClass(name("Absent")), nullptr);
}

TEST_F(RuntimeClasses, ANameIsNeverGivenToTwoClasses) {
    EXPECT_EQ(objc_allocateClassPair(nullptr, name("Base")), nullptr);
    EXPECT_THAT(objc_lastError(), HasSubstr("already exists"));
    // A refused definition gives null and not the class that holds the name. That class also keeps
    // its superclass, though this call asked for none.
    EXPECT_EQ(objc_defineClass(name("Derived"), nullptr), nullptr);
    EXPECT_EQ(objc_getClass(name("Derived")), derived);
    EXPECT_EQ(class_getSuperclass(derived), base);

    Class* pending = objc_allocateClassPair(nullptr, name("Pending"));
    ASSERT_NE(pending, nullptr);
    // An allocated name is taken even before it is registered, although objc_getClass does not
    // find it yet.
    EXPECT_EQ(objc_allocateClassPair(nullptr, name("Pending")), nullptr);

    // The refusals above left their own text, so it is cleared to be sure that the next one is
    // what gets checked.
    objc_clearLastError();
    EXPECT_EQ(objc_allocateClassPair(nullptr, ""), nullptr);
    EXPECT_THAT(objc_lastError(), HasSubstr("needs a name"));
}

TEST_F(RuntimeClasses, ObjectsKnowTheirClassAndWhatTheyAreKindsOf) {
    id plain = std::make_shared<objc_object>();
    Class* root = objc_getClass("NSObject");
    ASSERT_NE(root, nullptr);
    // An object that was never given a class counts as an NSObject.
    EXPECT_EQ(object_getClass(plain), root);
    EXPECT_EQ(object_getClass(derivedObject), derived);
    EXPECT_EQ(object_getClass(nullptr), nullptr);

    Class* unrelated = objc_defineClass(name("Unrelated"), root);
    struct Case {
        const char* what;
        id object;
        Class* cls;
        bool kind;
    };
    // Kinship goes upwards only: a derived object is also a Base and an NSObject, but a base
    // object is no Derived. Nil is of no kind, and nothing is a kind of the null class.
    const Case cases[] = {
        {"derived object, own class", derivedObject, derived, true},
        {"derived object, superclass", derivedObject, base, true},
        {"derived object, root", derivedObject, root, true},
        {"base object, subclass", baseObject, derived, false},
        {"derived object, unrelated", derivedObject, unrelated, false},
        {"plain object, base", plain, base, false},
        {"nil", nullptr, base, false},
        {"null class", derivedObject, nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isKindOfClass(c.object, c.cls), c.kind) << c.what;
    }

    // Changing the class hands back the former one and takes effect at once. The new class hangs
    // directly under NSObject, so Base is no longer among the object's superclasses, though its
    // C++ type is the same as before.
    EXPECT_EQ(object_setClass(derivedObject.get(), unrelated), derived);
    EXPECT_TRUE(isKindOfClass(derivedObject, unrelated));
    EXPECT_FALSE(isKindOfClass(derivedObject, base));
}

TEST_F(RuntimeClasses, SelectorsAreInternedByName) {
    std::string spelled = "tableView:didSelectRowAtIndexPath:";
    SEL first = sel_registerName("tableView:didSelectRowAtIndexPath:");
    // The name comes from another buffer than the literal above. Equal selectors therefore show
    // that names are compared by their characters and not by address.
    SEL second = sel_registerName(spelled);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, sel_registerName("tableView:cellForRowAtIndexPath:"));
    EXPECT_STREQ(sel_getName(first), "tableView:didSelectRowAtIndexPath:");
    // A null selector still has a printable name, so it can be put into a message without a check.
    EXPECT_STREQ(sel_getName(nullptr), "<null selector>");
}

// ---- Messaging

class RuntimeMessaging : public RuntimeFixture {
  protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        // int count(const std::string& word, int times): records and answers word.size() * times
        countOf = selector<"count:of:">();
        // The encoding reads: an int result (i), self (@), the command (:), a string, which counts
        // as an object (@), and an int (i). For "word" and 2 the method records "word" and answers
        // 4 * 2 = 8.
        ASSERT_TRUE(
            class_addMethod(base, countOf,
                            imp_implementationWithFunction(
                                [](const id& self, SEL, const std::string& word, int times) {
                                    probe(self).calls.push_back(word);
                                    return static_cast<int>(word.size()) * times;
                                }),
                            "i@:@i"));
    }
    SEL countOf = nullptr;
};

TEST_F(RuntimeMessaging, TheImplementationGetsSelfCommandAndArgumentsAndItsResultComesBack) {
    SEL describe = selector<"describe:times:">();
    // This implementation takes self and the word by value, where the one in SetUp takes them by
    // const reference. Both are called with a std::string, so that difference is no part of the
    // signature that a call is matched against.
    ASSERT_TRUE(class_addMethod(
        base, describe,
        imp_implementationWithFunction([](id self, SEL cmd, std::string word, int times) {
            std::string text =
                std::string(sel_getName(cmd)) + " " + class_getName(object_getClass(self)) + ":";
            for (int i = 0; i < times; ++i) {
                text += " " + word;
            }
            return text;
        }),
        "@@:@i"));

    // The method belongs to Base, but self is the object the message was sent to, so the class
    // named in the answer is Derived.
    EXPECT_EQ(msgSend<std::string>(derivedObject, describe, std::string("hi"), 2),
              "describe:times: " + name("Derived") + ": hi hi");
    // The checked form runs the same method and wraps its answer, so that a failure could be told
    // from an empty string.
    objc_result<std::string> checked =
        msgSendChecked<std::string>(baseObject, describe, std::string("yo"), 1);
    ASSERT_TRUE(checked.has_value()) << checked.error();
    EXPECT_EQ(*checked, "describe:times: " + name("Base") + ": yo");
    EXPECT_THAT(objc_lastError(), IsEmpty());
}

TEST_F(RuntimeMessaging, MethodsAreLookedUpAlongTheSuperclassChain) {
    SEL title = selector<"title">();
    ASSERT_TRUE(class_addMethod(base, title, answer("base"), "@@:"));
    // Grandchild defines nothing of its own, so the lookup has to climb two levels to reach Base's
    // method.
    Class* grandchild = objc_defineClass(name("Grandchild"), derived);
    id grandchildObject = std::make_shared<Probe>(grandchild);

    EXPECT_EQ(msgSend<std::string>(derivedObject, title), "base");
    EXPECT_EQ(msgSend<std::string>(grandchildObject, title), "base");

    // The override is added after messages were already sent. Anything remembered from those
    // lookups must no longer be used, for the grandchild as well as for Derived itself.
    ASSERT_TRUE(class_addMethod(derived, title, answer("derived"), "@@:"));
    EXPECT_EQ(msgSend<std::string>(baseObject, title), "base");
    EXPECT_EQ(msgSend<std::string>(derivedObject, title), "derived");
    EXPECT_EQ(msgSend<std::string>(grandchildObject, title), "derived");
}

TEST_F(RuntimeMessaging, RespondsToSelectorFollowsTheSuperclassChain) {
    ASSERT_TRUE(class_addMethod(base, selector<"baseOnly">(), recorder("base"), "v@:"));
    ASSERT_TRUE(class_addMethod(derived, selector<"derivedOnly">(), recorder("derived"), "v@:"));
    struct Case {
        const char* what;
        id object;
        const char* selector;
        bool responds;
    };
    const Case cases[] = {
        {"base object, own method", baseObject, "baseOnly", true},
        {"base object, subclass method", baseObject, "derivedOnly", false},
        {"derived object, inherited method", derivedObject, "baseOnly", true},
        {"derived object, own method", derivedObject, "derivedOnly", true},
        {"derived object, no such method", derivedObject, "neither", false},
        {"nil", nullptr, "baseOnly", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(respondsToSelector(c.object, sel_registerName(c.selector)), c.responds) << c.what;
        // The same question put to the class must get the same answer. For nil the class is null,
        // and that too has to answer false.
        EXPECT_EQ(class_respondsToSelector(object_getClass(c.object), sel_registerName(c.selector)),
                  c.responds)
            << c.what;
    }
    // A null selector is answered with false and needs no check by the caller.
    EXPECT_FALSE(respondsToSelector(derivedObject, nullptr));
}

TEST_F(RuntimeMessaging, MessagingNilRunsNothingAndGivesEmptyResultsWithoutAReport) {
    id nil;
    // The empty result depends on the type asked for: 0, an empty string or a null object. The
    // selectors title, header and reloadData have no implementation here, yet they are not
    // reported, because nil is settled before any method is looked for.
    EXPECT_EQ(msgSend<int>(nil, countOf, std::string("word"), 2), 0);
    EXPECT_EQ(msgSend<std::string>(nil, selector<"title">()), "");
    EXPECT_EQ(msgSend<id>(nil, selector<"header">()), nullptr);
    msgSend(nil, selector<"reloadData">());
    auto checked = msgSendChecked<int>(nil, countOf, std::string("word"), 2);
    ASSERT_FALSE(checked.has_value());
    // The checked form does tell that nothing ran, by the fixed reason objc_nilReceiver, but that
    // reason is not reported: the last error stays empty to the end of this test.
    EXPECT_EQ(checked.error(), objc_nilReceiver);
    EXPECT_EQ(reasonNotSent(msgSendChecked(nil, selector<"reloadData">())), objc_nilReceiver);
    EXPECT_THAT(objc_lastError(), IsEmpty());
}

TEST_F(RuntimeMessaging, AnUnrecognizedSelectorIsReportedAndGivesAnEmptyResult) {
    EXPECT_EQ(msgSend<int>(derivedObject, selector<"noSuchMethod:">(), 3), 0);
    // The report names the receiver's class and the selector in the form -[Class selector], here
    // with Derived, although Base was searched as well.
    EXPECT_THAT(objc_lastError(), HasSubstr("-[" + name("Derived") + " noSuchMethod:]"));
    EXPECT_THAT(objc_lastError(), HasSubstr("unrecognized selector"));

    struct Case {
        const char* what;
        SEL selector;
        const char* reason;
    };
    for (const Case& c :
         {Case{"unrecognized", selector<"reloadData">(), "reloadData]: unrecognized"},
          Case{"null", nullptr, "message with a null selector"}}) {
        // Cleared for each case, so that the comparison below cannot be met by the text of the
        // case before.
        objc_clearLastError();
        const std::string reason = reasonNotSent(msgSendChecked(baseObject, c.selector));
        EXPECT_THAT(reason, HasSubstr(c.reason)) << c.what;
        EXPECT_EQ(objc_lastError(), reason) << c.what << ": the reason is what was reported";
    }
}

TEST_F(RuntimeMessaging, ACallThatDoesNotMatchTheSignatureIsReportedAndNothingRuns) {
    const id& object = derivedObject;
    struct Case {
        const char* what;
        // The calls differ in their argument and result types, which a table could not hold
        // directly, so each is wrapped in a function that gives back just the reason.
        std::function<std::string()> send;  // why nothing was sent, empty when it was
    };
    // Types must match exactly, and the usual C++ conversions do not apply: a long, an unsigned or
    // a string literal is refused where a plain call would convert it. The result type is part of
    // the match, so asking for a long, or for nothing, fails too.
    const Case cases[] = {
        {"a string literal for a std::string",
         [&] { return reasonNotSent(msgSendChecked<int>(object, countOf, "word", 2)); }},
        {"a long for an int",
         [&] { return reasonNotSent(msgSendChecked<int>(object, countOf, std::string("w"), 2L)); }},
        {"an unsigned for an int",
         [&] { return reasonNotSent(msgSendChecked<int>(object, countOf, std::string("w"), 2u)); }},
        {"an argument missing",
         [&] { return reasonNotSent(msgSendChecked<int>(object, countOf, std::string("w"))); }},
        {"an argument too many",
         [&] {
             return reasonNotSent(msgSendChecked<int>(object, countOf, std::string("w"), 2, 3));
         }},
        {"arguments swapped",
         [&] { return reasonNotSent(msgSendChecked<int>(object, countOf, 2, std::string("w"))); }},
        {"another result type",
         [&] { return reasonNotSent(msgSendChecked<long>(object, countOf, std::string("w"), 2)); }},
        {"a void result",
         [&] { return reasonNotSent(msgSendChecked(object, countOf, std::string("w"), 2)); }},
    };
    for (const Case& c : cases) {
        objc_clearLastError();
        const std::string reason = c.send();
        EXPECT_THAT(reason, HasSubstr("signature mismatch")) << c.what;
        EXPECT_THAT(reason, HasSubstr("count:of:")) << c.what;
        EXPECT_EQ(objc_lastError(), reason) << c.what;
    }
    // The method records its word before it answers, so an empty list shows that none of these
    // calls reached it.
    EXPECT_THAT(probe(object).calls, IsEmpty());

    // The unchecked form gives an empty value instead.
    EXPECT_EQ(msgSend<int>(object, countOf, "word", 2), 0);
    EXPECT_THAT(probe(object).calls, IsEmpty());
}

TEST_F(RuntimeMessaging, NamingTheParameterTypesConvertsArgumentsOnPurpose) {
    // The types after the result type name the parameters, so the literal is converted to a
    // std::string before the signature is compared: 4 * 2 = 8. The outer parentheses keep the
    // macro from splitting its argument at the commas between the template arguments.
    EXPECT_EQ((msgSend<int, std::string, int>(derivedObject, countOf, "word", 2)), 8);
    // Without named types the argument must already have the right type, as this std::string has:
    // 3 * 3 = 9.
    EXPECT_EQ(msgSend<int>(derivedObject, countOf, std::string("abc"), 3), 9);
    EXPECT_THAT(derivedObject->calls, ElementsAre("word", "abc"));
    EXPECT_THAT(objc_lastError(), IsEmpty());
}

TEST_F(RuntimeMessaging, ObjectsOfDerivedTypesAndNullptrTravelAsId) {
    SEL keep = selector<"keep:">();
    // The implementation below writes to this local through a reference, so the selector may be
    // sent only while this test runs.
    id kept = std::make_shared<objc_object>();
    ASSERT_TRUE(class_addMethod(
        base, keep,
        imp_implementationWithFunction([&kept](const id&, SEL, id value) { kept = value; }),
        "v@:@"));

    std::shared_ptr<Probe> typed = std::make_shared<Probe>(base);
    // Object pointers are the exception to the exact match: a pointer to a class derived from
    // objc_object, and nullptr, both pass for a parameter of type id.
    EXPECT_TRUE(msgSendChecked(derivedObject, keep, typed));
    EXPECT_EQ(kept, typed);
    EXPECT_TRUE(msgSendChecked(derivedObject, keep, nullptr));
    EXPECT_EQ(kept, nullptr);
    EXPECT_THAT(objc_lastError(), IsEmpty());
}

TEST_F(RuntimeMessaging, AResultCanBeAskedForAsADerivedObjectTypeAndIsCheckedOnTheWay) {
    // The return type is spelled out so that the signature says id. In the method "nothing"
    // further down this is essential, since its lambda would otherwise return std::nullptr_t.
    ASSERT_TRUE(class_addMethod(
        base, selector<"twin">(),
        imp_implementationWithFunction([](const id& self, SEL) -> id { return self; }), "@@:"));
    ASSERT_TRUE(class_addMethod(base, selector<"plain">(),
                                imp_implementationWithFunction(
                                    [](const id&, SEL) { return std::make_shared<objc_object>(); }),
                                "@@:"));
    ASSERT_TRUE(class_addMethod(
        base, selector<"nothing">(),
        imp_implementationWithFunction([](const id&, SEL) -> id { return nullptr; }), "@@:"));

    // The method is declared to return an id. The caller may ask for a more specific pointer, and
    // the conversion succeeds because the object really is a Probe.
    std::shared_ptr<Probe> twin =
        msgSend<std::shared_ptr<Probe>>(derivedObject, selector<"twin">());
    EXPECT_EQ(twin, derivedObject);
    EXPECT_NE(msgSend<id>(derivedObject, selector<"plain">()), nullptr);
    // A null object fits whatever object type was asked for, so it is a proper answer and not
    // reported.
    EXPECT_EQ(msgSend<std::shared_ptr<Probe>>(derivedObject, selector<"nothing">()), nullptr);
    EXPECT_THAT(objc_lastError(), IsEmpty());

    // The object that "plain" returns is a bare objc_object. Its real type shows only once the
    // method has run, so here the method does run and it is the result that is refused.
    EXPECT_THAT(
        reasonNotSent(msgSendChecked<std::shared_ptr<Probe>>(derivedObject, selector<"plain">())),
        HasSubstr("asked for as (anonymous namespace)::Probe"));
    EXPECT_EQ(msgSend<std::shared_ptr<Probe>>(derivedObject, selector<"plain">()), nullptr);
}

// ---- Adding methods

class RuntimeAdding : public RuntimeFixture {};

TEST_F(RuntimeAdding, AddingIsRefusedAndChangesNothingWhenTheClassItselfDefinesTheSelector) {
    SEL greet = selector<"greet">();
    IMP first = recorder("first");
    ASSERT_TRUE(class_addMethod(base, greet, first, "v@:"));
    // A selector that the class already defines is left alone, even though the signature is the
    // same. Overwriting is what class_replaceMethod and MSHookMessageEx are for.
    EXPECT_FALSE(class_addMethod(base, greet, recorder("second"), "v@:"));
    EXPECT_EQ(class_getMethodImplementation(base, greet), first);
    msgSend(baseObject, greet);
    EXPECT_THAT(baseObject->calls, ElementsAre("first"));
}

TEST_F(RuntimeAdding, AddingOverridesAMethodThatOnlyASuperclassDefines) {
    SEL greet = selector<"greet">();
    ASSERT_TRUE(class_addMethod(base, greet, recorder("base"), "v@:"));
    // Only the class's own methods stand in the way of adding. Base's entry does not, and it stays
    // in force for Base's objects.
    EXPECT_TRUE(class_addMethod(derived, greet, recorder("derived"), "v@:"));
    msgSend(baseObject, greet);
    msgSend(derivedObject, greet);
    EXPECT_THAT(baseObject->calls, ElementsAre("base"));
    EXPECT_THAT(derivedObject->calls, ElementsAre("derived"));
}

TEST_F(RuntimeAdding, AnOverrideWithAnotherSignatureIsRefused) {
    SEL value = selector<"value">();
    ASSERT_TRUE(class_addMethod(
        base, value, imp_implementationWithFunction([](const id&, SEL) { return 7; }), "i@:"));
    // The encoding fits the implementation here, so the refusal can only come from Base's method:
    // it returns an int, and callers of a Derived object may rely on that.
    EXPECT_FALSE(class_addMethod(derived, value, answer("seven"), "@@:"));
    EXPECT_THAT(objc_lastError(), HasSubstr("refused"));
    EXPECT_EQ(msgSend<int>(derivedObject, value), 7);
}

TEST_F(RuntimeAdding, ATypeEncodingThatDoesNotFitTheImplementationIsRefused) {
    // The shapes of the extension's table: two objects, a selector and an object, an object, a
    // string and a selector, an object, an int and an object.
    IMP twoObjects = imp_implementationWithFunction([](const id&, SEL, id, id) {});
    IMP selectorAndObject =
        imp_implementationWithFunction([](const id&, SEL, SEL, id) { return true; });
    IMP objectStringSelector =
        imp_implementationWithFunction([](const id&, SEL, id, const std::string&, SEL) {});
    IMP objectIntObject = imp_implementationWithFunction([](const id&, SEL, id, int, id) {});
    struct Case {
        const char* types;
        IMP imp;
        bool accepted;
    };
    // Offsets, qualifiers such as V, r and n, and a quoted class name are skipped, so
    // "v24@0:8@16@20" means the same as "v@:@@". Refused are a wrong number of arguments, a wrong
    // result, a wrong type for self or the command, an unknown letter and an unclosed brace. A
    // bool may be written B or c. A struct, union, array, bit field, pointer or C string counts as
    // one argument and is let through where the implementation takes an object or an int.
    const Case cases[] = {
        {"v@:@@", twoObjects, true},
        {"v24@0:8@16@20", twoObjects, true},
        {"Vv@:r@n@", twoObjects, true},
        {"v@:@\"UITableView\"@", twoObjects, true},
        {"v@:@", twoObjects, false},
        {"v@:@@@", twoObjects, false},
        {"v@:", twoObjects, false},
        {"@@:@@", twoObjects, false},
        {"v@:@:", twoObjects, false},
        {"v@@@@", twoObjects, false},
        {"v@:@{CGRect=dd", twoObjects, false},
        {"v@:@x", twoObjects, false},
        {"B@::@", selectorAndObject, true},
        {"c@::@", selectorAndObject, true},
        {"B@:@@", selectorAndObject, false},
        {"v@::@", selectorAndObject, false},
        {"v@:@@:", objectStringSelector, true},
        {"v@:@@@", objectStringSelector, false},
        {"v@:@i@", objectIntObject, true},
        {"v@:@{CGRect={CGPoint=dd}{CGSize=dd}}@", objectIntObject, true},
        {"v@:^{_NSZone=}r*[4i]", objectIntObject, true},
        {"v@:@(Value=iq)@", objectIntObject, true},
        {"v@:@b3@", objectIntObject, true},
        {"v@:@i", objectIntObject, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        objc_clearLastError();
        // Each case needs a selector of its own, since a second method under the same one would be
        // refused for that reason and not for its encoding.
        SEL selector = sel_registerName(("encodingCase" + std::to_string(index++)).c_str());
        EXPECT_EQ(class_addMethod(base, selector, c.imp, c.types), c.accepted) << c.types;
        // A refused method must leave no trace on the class.
        EXPECT_EQ(respondsToSelector(baseObject, selector), c.accepted) << c.types;
        if (c.accepted) {
            // An accepted encoding is kept as it was written, with its offsets and qualifiers, and
            // not brought to a common form.
            EXPECT_STREQ(method_getTypeEncoding(class_getInstanceMethod(base, selector)), c.types);
        } else {
            EXPECT_THAT(objc_lastError(), HasSubstr(c.types)) << c.types;
        }
    }
}

TEST_F(RuntimeAdding, WithoutATypeEncodingTheMethodGetsTheImplementationsOwn) {
    SEL check = selector<"check:named:ratio:size:">();
    ASSERT_TRUE(
        class_addMethod(base, check,
                        imp_implementationWithFunction([](const id&, SEL, SEL, const std::string&,
                                                          double, unsigned long) { return false; }),
                        nullptr));
    // Read from the signature: a bool result (B), self (@), the command (:), a selector (:), a
    // string (@), a double (d) and an unsigned long (Q). The method is looked up on Derived and
    // found in Base.
    EXPECT_STREQ(method_getTypeEncoding(class_getInstanceMethod(derived, check)), "B@::@dQ");
    EXPECT_EQ(method_getName(class_getInstanceMethod(derived, check)), check);
    EXPECT_EQ(class_getInstanceMethod(derived, selector<"absent">()), nullptr);
    // A null method, which is what a failed lookup gives, can be passed on and yields a null
    // encoding.
    EXPECT_EQ(method_getTypeEncoding(nullptr), nullptr);
}

// The underlying type is short and not the default int, so the expected letter s shows that it was
// really looked at.
enum class Tint : short { red, blue };

TEST_F(RuntimeAdding, TheEncodingDerivedFromASignatureIsOneTheCheckAccepts) {
    // The value passed in serves just to choose a type: the lambda's parameter is given the type
    // of the copy.
    auto taking = [](auto argument) {
        return imp_implementationWithFunction([](const id&, SEL, decltype(argument)) {});
    };
    // The counterpart for results: it takes no arguments, and the type of the value it hands back
    // sets the first letter of the encoding.
    auto giving = [](auto result) {
        return imp_implementationWithFunction([result](const id&, SEL) { return result; });
    };
    struct Case {
        const char* what;
        IMP imp;
        const char* encoding;
    };
    // Both long and long long are encoded as q, and their unsigned forms as Q. A pointer with no
    // letter of its own becomes ^v, whatever it points to.
    const Case cases[] = {
        {"bool", taking(true), "v@:B"},
        {"char", taking('c'), "v@:c"},
        {"signed char", taking(static_cast<signed char>(1)), "v@:c"},
        {"unsigned char", taking(static_cast<unsigned char>(1)), "v@:C"},
        {"short", taking(static_cast<short>(1)), "v@:s"},
        {"unsigned short", taking(static_cast<unsigned short>(1)), "v@:S"},
        {"int", taking(1), "v@:i"},
        {"unsigned", taking(1u), "v@:I"},
        {"long", taking(1L), "v@:q"},
        {"long long", taking(1LL), "v@:q"},
        {"unsigned long", taking(1UL), "v@:Q"},
        {"unsigned long long", taking(1ULL), "v@:Q"},
        {"float", taking(1.0f), "v@:f"},
        {"double", taking(1.0), "v@:d"},
        {"an enum, as its underlying type", taking(Tint::blue), "v@:s"},
        {"a selector", taking(SEL{}), "v@::"},
        {"a class", taking(static_cast<Class*>(nullptr)), "v@:#"},
        {"a C string", taking(static_cast<const char*>(nullptr)), "v@:*"},
        {"another pointer", taking(static_cast<int*>(nullptr)), "v@:^v"},
        {"an object", taking(id()), "v@:@"},
        {"a string", taking(std::string()), "v@:@"},
        {"a double result", giving(1.5), "d@:"},
        {"an object result", giving(id()), "@@:"},
    };
    int index = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(imp_getTypeEncoding(c.imp), c.encoding) << c.what;
        SEL selector = sel_registerName(("derivedCase" + std::to_string(index++)).c_str());
        // The round trip: an encoding derived from a signature must be accepted as a description
        // of that same implementation.
        EXPECT_TRUE(class_addMethod(base, selector, c.imp, c.encoding)) << c.what;
        EXPECT_STREQ(method_getTypeEncoding(class_getInstanceMethod(base, selector)), c.encoding);
    }
    EXPECT_THAT(objc_lastError(), IsEmpty());
}

TEST_F(RuntimeAdding, AddingWithoutAClassSelectorOrImplementationIsRefused) {
    // One of the three is missing in each call, and the other two are in order, so each refusal
    // has a single cause.
    EXPECT_FALSE(class_addMethod(nullptr, selector<"a">(), recorder("a"), "v@:"));
    EXPECT_FALSE(class_addMethod(base, nullptr, recorder("a"), "v@:"));
    EXPECT_FALSE(class_addMethod(base, selector<"a">(), nullptr, "v@:"));
    EXPECT_FALSE(respondsToSelector(baseObject, selector<"a">()));
    EXPECT_THAT(objc_lastError(), HasSubstr("needs a class"));
}

// ---- Replacing methods and hooking

class RuntimeHooking : public RuntimeFixture {
  protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        title = selector<"titleWithPrefix:">();
        // The answer contains the argument, so a test can see that the argument was handed through
        // each hook: ">" gives ">original".
        original = imp_implementationWithFunction(
            [](const id&, SEL, const std::string& prefix) { return prefix + "original"; });
        ASSERT_TRUE(class_addMethod(base, title, original, "@@:@"));
    }

    // A replacement that calls what it replaced (kept in `*replaced`) and wraps its answer.
    static IMP wrapper(std::string tag, std::shared_ptr<IMP> replaced) {
        // The hook is made before the hooking call fills the slot, so the lambda keeps a pointer
        // to the slot and reads it when it runs. Capturing the implementation itself would keep
        // the null that is there now. Shared ownership keeps the slot alive as long as the hook
        // can be called.
        return imp_implementationWithFunction(
            [tag, replaced](const id& self, SEL cmd, const std::string& prefix) {
                // The replaced implementation is called directly. Sending the selector again would
                // find this hook once more and never end.
                return tag + "(" + imp_call<std::string>(*replaced, self, cmd, prefix) + ")";
            });
    }

    std::string titleOf(const id& object) {
        // The argument has to be a std::string, because a literal would not match the signature.
        return msgSend<std::string>(object, title, std::string(">"));
    }

    SEL title = nullptr;
    IMP original;
};

TEST_F(RuntimeHooking, TheReplacedImplementationIsHandedBackAndStaysCallable) {
    auto replaced = std::make_shared<IMP>();
    // The same slot goes to the wrapper and to the hooking call, which writes the former
    // implementation into it.
    MSHookMessageEx(base, title, wrapper("hook", replaced), replaced.get());

    EXPECT_EQ(*replaced, original);
    EXPECT_EQ(titleOf(baseObject), "hook(>original)");
    // Derived has no such method of its own, so its objects reach the hook through Base.
    EXPECT_EQ(titleOf(derivedObject), "hook(>original)");
    // Called directly, the former implementation runs without passing through the hook.
    EXPECT_EQ(imp_call<std::string>(*replaced, baseObject, title, std::string("#")), "#original");
    EXPECT_STREQ(method_getTypeEncoding(class_getInstanceMethod(base, title)), "@@:@");
    EXPECT_THAT(objc_lastError(), IsEmpty());
}

TEST_F(RuntimeHooking, HookingAMethodOnlyASuperclassDefinesChangesOnlyTheSubclass) {
    auto replaced = std::make_shared<IMP>();
    // The implementation to hand back is searched along the superclasses, but the hook is put on
    // Derived alone. Derived thereby gets a method of its own, with the encoding of the one it
    // overrides.
    MSHookMessageEx(derived, title, wrapper("hook", replaced), replaced.get());

    EXPECT_EQ(*replaced, original);
    EXPECT_EQ(titleOf(derivedObject), "hook(>original)");
    EXPECT_EQ(titleOf(baseObject), ">original");
    EXPECT_EQ(class_getMethodImplementation(base, title), original);
    EXPECT_STREQ(method_getTypeEncoding(class_getInstanceMethod(derived, title)), "@@:@");
}

TEST_F(RuntimeHooking, HooksStackAndEachReachesTheOneItReplaced) {
    auto first = std::make_shared<IMP>();
    auto second = std::make_shared<IMP>();
    MSHookMessageEx(derived, title, wrapper("first", first), first.get());
    // The second hook finds the first one in place and keeps that as what it replaced. The
    // innermost call comes first in the answer: ">original", then first(...), then second(...)
    // around it.
    MSHookMessageEx(derived, title, wrapper("second", second), second.get());

    EXPECT_EQ(*first, original);
    EXPECT_NE(*second, original);
    EXPECT_EQ(titleOf(derivedObject), "second(first(>original))");
}

TEST_F(RuntimeHooking, HookingASelectorNoClassDefinesInstallsTheReplacementAndHandsBackNull) {
    // Starts out as something other than null, so that the null checked below must have been
    // written by the call.
    IMP replaced = original;
    MSHookMessageEx(derived, selector<"reload">(), recorder("reload"), &replaced);
    EXPECT_EQ(replaced, nullptr);
    msgSend(derivedObject, selector<"reload">());
    EXPECT_THAT(derivedObject->calls, ElementsAre("reload"));
    // The method was added to Derived, the class that was named, and not to its superclass.
    EXPECT_FALSE(respondsToSelector(baseObject, selector<"reload">()));
}

TEST_F(RuntimeHooking, AHookWithAnotherSignatureIsRefusedAndChangesNothing) {
    IMP replaced = original;
    MSHookMessageEx(derived, title, recorder("wrong"), &replaced);
    // The slot is set to null on a refusal too. Null therefore does not tell a refused hook from
    // one that replaced nothing; the last error does.
    EXPECT_EQ(replaced, nullptr);
    EXPECT_THAT(objc_lastError(), HasSubstr("MSHookMessageEx"));
    EXPECT_THAT(objc_lastError(), HasSubstr("titleWithPrefix:"));
    EXPECT_EQ(titleOf(derivedObject), ">original");
    // Both lookups end at the same method, so Derived was given no entry of its own.
    EXPECT_EQ(class_getInstanceMethod(derived, title), class_getInstanceMethod(base, title));
}

TEST_F(RuntimeHooking, CallingAnImplementationWithAnotherSignatureIsReported) {
    // The original returns a string, so asking it for an int is refused just as it would be for a
    // message.
    EXPECT_THAT(reasonNotSent(imp_callChecked<int>(original, baseObject, title, std::string(">"))),
                HasSubstr("signature mismatch"));

    objc_clearLastError();
    // A null implementation, such as a hook may be left with, can be called: the result is empty
    // and the call is reported.
    EXPECT_EQ(imp_call<std::string>(nullptr, baseObject, title, std::string(">")), "");
    EXPECT_THAT(objc_lastError(), HasSubstr("null implementation"));

    // An implementation called directly runs for a nil self too.
    EXPECT_EQ(imp_call<std::string>(original, nullptr, title, std::string("-")), "-original");
}

TEST_F(RuntimeHooking, ReplaceMethodHandsBackOnlyTheClassesOwnImplementation) {
    IMP mine = imp_implementationWithFunction(
        [](const id&, SEL, const std::string& prefix) { return prefix + "mine"; });
    IMP again = imp_implementationWithFunction(
        [](const id&, SEL, const std::string& prefix) { return prefix + "again"; });

    // Derived merely inherits the method, so there is nothing of its own to hand back. Null here
    // means a first method and not a failure: the next line shows the new one at work.
    EXPECT_EQ(class_replaceMethod(derived, title, mine, "@@:@"), nullptr);
    EXPECT_EQ(titleOf(derivedObject), ">mine");
    // Now Derived has its own method, and that one is handed back. The encoding may be left out.
    EXPECT_EQ(class_replaceMethod(derived, title, again, nullptr), mine);
    EXPECT_EQ(titleOf(derivedObject), ">again");
    EXPECT_EQ(titleOf(baseObject), ">original");

    // A refusal also gives null, so only the report tells it from the first case above. The method
    // in place stays as it was.
    EXPECT_EQ(class_replaceMethod(derived, title, recorder("wrong"), "v@:"), nullptr);
    EXPECT_THAT(objc_lastError(), HasSubstr("class_replaceMethod"));
    EXPECT_EQ(titleOf(derivedObject), ">again");
}

// ---- Associated objects

class RuntimeAssociatedObjects : public RuntimeFixture {
  protected:
    // An association is looked up by the key's address and not by its contents. Both keys hold 0
    // and are still different, because they are separate variables.
    static const char popoverKey;
    static const char otherKey;
};
const char RuntimeAssociatedObjects::popoverKey = 0;
const char RuntimeAssociatedObjects::otherKey = 0;

TEST_F(RuntimeAssociatedObjects, RetainKeepsTheValueAlive) {
    id popover = std::make_shared<objc_object>();
    std::weak_ptr<objc_object> watch = popover;
    objc_setAssociatedObject(derivedObject, &popoverKey, popover,
                             OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    // With the local pointer gone, the association is the value's only owner, so the weak pointer
    // tells whether it was really retained.
    popover.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(objc_getAssociatedObject(derivedObject, &popoverKey), watch.lock());
}

TEST_F(RuntimeAssociatedObjects, StoringAnotherValueReleasesThePreviousOne) {
    // The value is made in a block of its own, so that after it only the association still owns
    // the value.
    std::weak_ptr<objc_object> first;
    {
        id popover = std::make_shared<objc_object>();
        first = popover;
        objc_setAssociatedObject(derivedObject, &popoverKey, popover, OBJC_ASSOCIATION_RETAIN);
    }
    id second = std::make_shared<objc_object>();
    // The two retaining policies mix freely here: a value stored with one is released when another
    // is stored with the other.
    objc_setAssociatedObject(derivedObject, &popoverKey, second, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(objc_getAssociatedObject(derivedObject, &popoverKey), second);
}

TEST_F(RuntimeAssociatedObjects, StoringNullClearsAndReleases) {
    std::weak_ptr<objc_object> watch;
    {
        id popover = std::make_shared<objc_object>();
        watch = popover;
        objc_setAssociatedObject(derivedObject, &popoverKey, popover,
                                 OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    }
    // Storing null is how a single association is removed: the old value is released and the key
    // reads as never set.
    objc_setAssociatedObject(derivedObject, &popoverKey, nullptr,
                             OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(objc_getAssociatedObject(derivedObject, &popoverKey), nullptr);
}

TEST_F(RuntimeAssociatedObjects, AssignDoesNotKeepTheValueAlive) {
    id delegate = std::make_shared<objc_object>();
    std::weak_ptr<objc_object> watch = delegate;
    objc_setAssociatedObject(derivedObject, &popoverKey, delegate, OBJC_ASSOCIATION_ASSIGN);
    EXPECT_EQ(objc_getAssociatedObject(derivedObject, &popoverKey), delegate);
    // The local pointer was the only owner, so the object is destroyed here. Reading the key
    // afterwards must give null and not a pointer to the destroyed object.
    delegate.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(objc_getAssociatedObject(derivedObject, &popoverKey), nullptr);
}

TEST_F(RuntimeAssociatedObjects, DestroyingTheObjectReleasesItsAssociatedObjects) {
    std::weak_ptr<objc_object> first;
    std::weak_ptr<objc_object> second;
    {
        // The owner and both values end with this block. The values can be gone afterwards only if
        // the owner's destruction let go of what was associated with it.
        id owner = std::make_shared<Probe>(derived);
        id a = std::make_shared<objc_object>();
        id b = std::make_shared<objc_object>();
        first = a;
        second = b;
        objc_setAssociatedObject(owner, &popoverKey, a, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
        objc_setAssociatedObject(owner, &otherKey, b, OBJC_ASSOCIATION_RETAIN);
    }
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(second.expired());

    // The second way to release: the owner lives on, and its associations are removed by a call.
    id a = std::make_shared<objc_object>();
    first = a;
    objc_setAssociatedObject(derivedObject, &popoverKey, a, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    a.reset();
    objc_removeAssociatedObjects(derivedObject);
    EXPECT_TRUE(first.expired());
}

TEST_F(RuntimeAssociatedObjects, EachObjectAndKeyHoldsItsOwnValue) {
    // Any distinct address will do as a key, and a selector, being unique for its name, is one.
    SEL selectorKey = selector<"quarvel_popOverController">();
    id a = std::make_shared<objc_object>();
    id b = std::make_shared<objc_object>();
    id c = std::make_shared<objc_object>();
    objc_setAssociatedObject(derivedObject, &popoverKey, a, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    objc_setAssociatedObject(derivedObject, &otherKey, b, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    objc_setAssociatedObject(derivedObject, selectorKey, c, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    EXPECT_EQ(objc_getAssociatedObject(derivedObject, &popoverKey), a);
    EXPECT_EQ(objc_getAssociatedObject(derivedObject, &otherKey), b);
    EXPECT_EQ(objc_getAssociatedObject(derivedObject, selectorKey), c);
    // A key by itself means nothing: the same one on another object has no value.
    EXPECT_EQ(objc_getAssociatedObject(baseObject, &popoverKey), nullptr);

    // Storing on nil does nothing and reading from it gives null, so neither needs a check before
    // it.
    objc_setAssociatedObject(nullptr, &popoverKey, a, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    EXPECT_EQ(objc_getAssociatedObject(nullptr, &popoverKey), nullptr);
}

// A released value may itself store associated objects on the way out.
class Tidy : public objc_object {
  public:
    explicit Tidy(id neighbour) : neighbour_(std::move(neighbour)) {}
    ~Tidy() override {
        // Enters the association functions again while one of them may still be releasing this
        // value. A runtime that released values while holding a lock it cannot take twice would
        // hang here.
        objc_setAssociatedObject(neighbour_, this, nullptr, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    }

  private:
    id neighbour_;
};

TEST_F(RuntimeAssociatedObjects, AReleasedValueMayUseAssociatedObjectsInItsDestructor) {
    std::weak_ptr<objc_object> watch;
    {
        id tidy = std::make_shared<Tidy>(baseObject);
        watch = tidy;
        // Stored while the local pointer still exists. After the block derivedObject is the only
        // owner, so the next store is what runs the destructor.
        objc_setAssociatedObject(derivedObject, &popoverKey, tidy, OBJC_ASSOCIATION_RETAIN);
    }
    // Replacing the value destroys the Tidy in the middle of this call, and its destructor goes
    // back into the same function for baseObject. The test also fails if the call never returns.
    objc_setAssociatedObject(derivedObject, &popoverKey, std::make_shared<objc_object>(),
                             OBJC_ASSOCIATION_RETAIN);
    EXPECT_TRUE(watch.expired());
}

// ---- Instance variables

class RuntimeIvars : public RuntimeFixture {
  protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        // An instance variable is a name on a class together with a function that reads it from an
        // object. The accessor is made from a pointer to the C++ member, and a strong or a weak
        // member will do.
        ASSERT_TRUE(class_addIvar(base, "_searchHeader", ivar_accessor(&Probe::header)));
        ASSERT_TRUE(class_addIvar(derived, "_footer", ivar_accessor(&Probe::footer)));
        header = std::make_shared<objc_object>();
        footer = std::make_shared<objc_object>();
        derivedObject->header = header;
        derivedObject->footer = footer;
        // The two objects hold different headers, so a value read from the wrong object would
        // show. This is also a second strong owner of the footer, which matters to a test that
        // wants it released.
        baseObject->header = footer;
    }
    id header;
    id footer;
};

TEST_F(RuntimeIvars, AnIvarIsFoundByNameAlongTheClassChain) {
    struct Case {
        const char* what;
        id object;
        const char* name;
        id expected;
        bool reported;
    };
    // A name that the object's class and its superclasses do not declare is reported, even if a
    // subclass declares it. Nil gives null silently, as it does for messages.
    const Case cases[] = {
        {"own ivar", baseObject, "_searchHeader", footer, false},
        {"inherited ivar", derivedObject, "_searchHeader", header, false},
        {"weakly held ivar", derivedObject, "_footer", footer, false},
        {"ivar of a subclass only", baseObject, "_footer", nullptr, true},
        {"missing ivar", derivedObject, "_missing", nullptr, true},
        {"nil", nullptr, "_searchHeader", nullptr, false},
    };
    for (const Case& c : cases) {
        // The reported column is about this one read, so what earlier cases left has to go first.
        objc_clearLastError();
        EXPECT_EQ(object_getIvar(c.object, c.name), c.expected) << c.what;
        EXPECT_EQ(objc_lastError().empty(), !c.reported) << c.what;
    }
    EXPECT_THAT(objc_lastError(), IsEmpty());
    object_getIvar(derivedObject, "_missing");
    EXPECT_THAT(objc_lastError(), HasSubstr("_missing"));
    EXPECT_THAT(objc_lastError(), HasSubstr(name("Derived")));
}

TEST_F(RuntimeIvars, AWeaklyHeldIvarReadsNullOnceReleased) {
    // The footer has two strong owners, this member and the header of baseObject. Both must let go
    // before the weak member reads null.
    footer.reset();
    baseObject->header.reset();
    EXPECT_EQ(object_getIvar(derivedObject, "_footer"), nullptr);
}

TEST_F(RuntimeIvars, AClassDeclaresEachNameOnce) {
    // The refusal goes by the name alone: the accessor is the same as that of the first
    // declaration.
    EXPECT_FALSE(class_addIvar(base, "_searchHeader", ivar_accessor(&Probe::header)));
    EXPECT_THAT(objc_lastError(), HasSubstr("already declares"));
    // A subclass may declare the name again; its own one is found first.
    EXPECT_TRUE(class_addIvar(derived, "_searchHeader",
                              [this](const objc_object&) -> id { return footer; }));
    // The object's own header member still holds the other value, so getting the footer proves
    // that Derived's accessor was used and not Base's.
    EXPECT_EQ(object_getIvar(derivedObject, "_searchHeader"), footer);
}

TEST_F(RuntimeIvars, AnIvarReadFromAnObjectOfAnotherCppTypeIsReported) {
    // The class inherits an accessor that reads a member of Probe, and the object given this class
    // is a Tidy. The runtime class says nothing about the C++ type, so the accessor has to check
    // that itself or it would read foreign memory.
    Class* foreign = objc_defineClass(name("Foreign"), base);
    id object = std::make_shared<Tidy>(nullptr);
    object_setClass(object.get(), foreign);
    EXPECT_EQ(object_getIvar(object, "_searchHeader"), nullptr);
    EXPECT_THAT(objc_lastError(), HasSubstr("Probe"));
}

// ---- C++ classes registering themselves

// A C++ class with a runtime class of its own, registered once with its selectors and ivars.
class Greeter : public objc_object {
  public:
    // The static is set up on the first call, and C++ guarantees that this happens once even if
    // several threads arrive together. Being a member, this function may also name the private
    // header_ for the accessor.
    static Class* objcClass() {
        // The entry for "greetings" has no encoding and gets the one derived from the member
        // function, "i@:". The two others state theirs.
        static Class* const cls = objc_defineClass(
            "RuntimeRegistrationGreeter", objc_getClass("NSObject"),
            {
                {"greet:", imp_implementationWithMethod(&Greeter::greet), "@@:@"},
                {"setHeader:", imp_implementationWithMethod(&Greeter::setHeader), "v@:@"},
                {"greetings", imp_implementationWithMethod(&Greeter::greetings)},
            },
            {{"_header", ivar_accessor(&Greeter::header_)}});
        return cls;
    }
    Greeter() { object_setClass(this, objcClass()); }

    // Being virtual, it is called through the object's real C++ type, so a subclass's override
    // runs for "greet:" without being registered again.
    virtual std::string greet(const std::string& who) {
        ++greetings_;
        return "hello " + who;
    }
    void setHeader(id header) { header_ = std::move(header); }
    int greetings() const { return greetings_; }

  private:
    id header_;
    int greetings_ = 0;
};

class LoudGreeter : public Greeter {
  public:
    static Class* objcClass() {
        // Asking for the superclass through its own function makes sure that it is registered
        // first, whichever of the two classes is used first.
        static Class* const cls =
            objc_defineClass("RuntimeRegistrationLoudGreeter", Greeter::objcClass(),
                             {{"shout:", imp_implementationWithMethod(&LoudGreeter::shout)}});
        return cls;
    }
    // The base constructor has already set the class to Greeter's. This runs after it and has the
    // last word.
    LoudGreeter() { object_setClass(this, objcClass()); }
    std::string greet(const std::string& who) override { return Greeter::greet(who) + "!"; }
    std::string shout(const std::string& who) { return "HEY " + who; }
};

class RuntimeRegistration : public RuntimeFixture {};

TEST_F(RuntimeRegistration, ACppClassRegistersItsRuntimeClassOnceAndAnswersThroughIt) {
    id one = std::make_shared<Greeter>();
    id two = std::make_shared<Greeter>();
    ASSERT_NE(Greeter::objcClass(), nullptr);
    EXPECT_EQ(objc_getClass("RuntimeRegistrationGreeter"), Greeter::objcClass());
    EXPECT_EQ(object_getClass(one), object_getClass(two));

    EXPECT_EQ(msgSend<std::string>(one, selector<"greet:">(), std::string("you")), "hello you");
    // The count lives in the C++ object: one greeting was sent to the first and none to the
    // second, although they share their runtime class.
    EXPECT_EQ(msgSend<int>(one, selector<"greetings">()), 1);
    EXPECT_EQ(msgSend<int>(two, selector<"greetings">()), 0);
    EXPECT_STREQ(method_getTypeEncoding(
                     class_getInstanceMethod(Greeter::objcClass(), selector<"greetings">())),
                 "i@:");

    id header = std::make_shared<objc_object>();
    msgSend(one, selector<"setHeader:">(), header);
    // Reads the private member through the accessor that was registered with the class.
    EXPECT_EQ(object_getIvar(one, "_header"), header);
    EXPECT_THAT(objc_lastError(), IsEmpty());
}

TEST_F(RuntimeRegistration, ASubclassInheritsTheRegisteredSelectorsAndItsOverridesRun) {
    id loud = std::make_shared<LoudGreeter>();
    EXPECT_EQ(class_getSuperclass(object_getClass(loud)), Greeter::objcClass());
    EXPECT_TRUE(isKindOfClass(loud, Greeter::objcClass()));
    // "greet:" is found on Greeter's class, and the virtual call then leads to LoudGreeter, which
    // takes "hello you" from its base and adds "!".
    EXPECT_EQ(msgSend<std::string>(loud, selector<"greet:">(), std::string("you")), "hello you!");
    EXPECT_EQ(msgSend<std::string>(loud, selector<"shout:">(), std::string("you")), "HEY you");
    // The subclass's own selector must not have got onto the superclass.
    EXPECT_FALSE(respondsToSelector(std::make_shared<Greeter>(), selector<"shout:">()));
}

TEST_F(RuntimeRegistration, AMemberImplementationOnAReceiverOfAnotherCppTypeIsReported) {
    // Adding succeeds, because the encoding fits the member function. That Base's objects are
    // Probes and not Greeters comes to light only when a message is sent.
    ASSERT_TRUE(class_addMethod(base, selector<"greet:">(),
                                imp_implementationWithMethod(&Greeter::greet), "@@:@"));
    EXPECT_THAT(reasonNotSent(msgSendChecked<std::string>(baseObject, selector<"greet:">(),
                                                          std::string("x"))),
                HasSubstr("needs a (anonymous namespace)::Greeter receiver"));
    EXPECT_EQ(msgSend<std::string>(baseObject, selector<"greet:">(), std::string("x")), "");

    // Called directly, as a hook calls what it replaced, the check holds as well.
    objc_clearLastError();
    // Unlike an implementation made from a lambda, one made from a member function cannot run for
    // nil, since it needs an object to be called on.
    IMP member = class_getMethodImplementation(base, selector<"greet:">());
    EXPECT_EQ(imp_call<std::string>(member, nullptr, selector<"greet:">(), std::string("x")), "");
    EXPECT_THAT(objc_lastError(), HasSubstr("got nil"));
}

TEST_F(RuntimeRegistration, EntriesThatCannotBeAddedAreReportedAndLeftOut) {
    // Three entries are faulty: an encoding with an argument that the implementation does not
    // take, a selector listed twice, and an instance variable without an accessor. The class is
    // made and registered all the same, with what remains.
    Class* cls = objc_defineClass(name("Partial"), base,
                                  {
                                      {"good", recorder("good"), "v@:"},
                                      {"badEncoding:", recorder("bad"), "v@:@"},
                                      {"good", recorder("again"), "v@:"},
                                  },
                                  {{"_ivar", nullptr}});
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(objc_getClass(name("Partial")), cls);
    // The last error holds just the latest report, so this one came after any about the methods.
    EXPECT_THAT(objc_lastError(), HasSubstr("_ivar left out"));
    id object = std::make_shared<Probe>(cls);
    msgSend(object, selector<"good">());
    // Of two entries with the same selector, the first is the one that stays.
    EXPECT_THAT(probe(object).calls, ElementsAre("good"));
    EXPECT_FALSE(respondsToSelector(object, selector<"badEncoding:">()));
}

// ---- Reports

std::vector<std::string>& handled() {
    // The handler is a plain function pointer and can carry no state, so the messages are kept
    // where both it and the tests can reach them.
    static std::vector<std::string> messages;
    return messages;
}

void keepReport(const std::string& message) { handled().push_back(message); }

class RuntimeReports : public RuntimeFixture {
  protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        // The list outlives a test, so what an earlier one left there must not be counted.
        handled().clear();
    }
    // The handler stays in place after the test that installed it. Null brings the default back,
    // without which the reports of later tests would end up in this list.
    void TearDown() override { objc_setReportHandler(nullptr); }
};

TEST_F(RuntimeReports, EveryReportGoesToTheInstalledHandlerAndIsKeptAsTheLastError) {
    // Installing a handler hands back the one before it, and that is not keepReport, since
    // TearDown takes it out after each test.
    EXPECT_NE(objc_setReportHandler(&keepReport), &keepReport);
    msgSend<int>(derivedObject, selector<"noSuchMethod:">(), 3);
    EXPECT_FALSE(class_addMethod(nullptr, selector<"a">(), recorder("a"), "v@:"));
    EXPECT_EQ(object_getIvar(derivedObject, "_missing"), nullptr);

    // One report for each of the three calls above, in their order.
    ASSERT_EQ(handled().size(), 3u);
    EXPECT_THAT(handled()[0], HasSubstr("noSuchMethod:]: unrecognized selector"));
    EXPECT_THAT(handled()[1], HasSubstr("class_addMethod"));
    EXPECT_THAT(handled()[2], HasSubstr("_missing"));
    EXPECT_EQ(objc_lastError(), handled()[2]);
}

TEST_F(RuntimeReports, WithoutAHandlerReportsGoToStandardErrorAgain) {
    objc_setReportHandler(&keepReport);
    // Taking the handler out hands it back as well, so a caller could put it in again later.
    EXPECT_EQ(objc_setReportHandler(nullptr), &keepReport);
    // Standard error is captured just for the next send, to see that the report is written there
    // with its prefix.
    testing::internal::CaptureStderr();
    msgSend(derivedObject, selector<"noSuchMethodEither">());
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_THAT(handled(), IsEmpty());
    EXPECT_THAT(written, HasSubstr("QVRuntime: -[" + name("Derived") + " noSuchMethodEither]"));
    EXPECT_THAT(objc_lastError(), HasSubstr("noSuchMethodEither"));
}

// ---- Threads

class RuntimeThreads : public RuntimeFixture {};

TEST_F(RuntimeThreads, ClassesAndSelectorsMadeOnTwoThreadsAtOnceAreAllFound) {
    // Both threads intern the same new selector names and define classes at the same time,
    // as a library initializer on another thread would while the main thread sends messages.
    constexpr int selectorCount = 20000;
    // The numbers are large so that the threads have time to overlap. A handful of names would be
    // done before the other thread got going.
    constexpr int classCount = 2000;
    ASSERT_TRUE(class_addMethod(base, selector<"ping">(), recorder("ping"), "v@:"));
    std::atomic<int> ready{0};
    struct Side {
        std::string name;
        // Sized in advance, so that each result has its place and the loops below just fill it in.
        std::vector<SEL> selectors = std::vector<SEL>(selectorCount);
        std::vector<Class*> classes = std::vector<Class*>(classCount);
        std::shared_ptr<Probe> object = nullptr;
    };
    Side sides[2] = {{"Left"}, {"Right"}};
    // Each phase starts on both threads together.
    auto together = [&ready](int phase) {
        // The count is never reset, so each phase waits for a higher one: 2 for the first, 4 for
        // the second, 6 for the third. A thread that enters phase 2 first makes it 3 and spins
        // until the other makes it 4. This works only if both threads go through the same phases
        // in order, numbered from 1.
        ++ready;
        while (ready < 2 * phase) {
        }
    };
    auto work = [&](Side& side) {
        // Each thread has its own Side and its own Probe, so the test's data needs no lock. What
        // the two share is the runtime, which is what is being tested.
        side.object = std::make_shared<Probe>(base);
        together(1);
        for (int i = 0; i < selectorCount; ++i) {
            // Both threads ask for the same names in the same order, so they are likely to meet at
            // a name that is new to both. They must still get one selector between them.
            side.selectors[i] = sel_registerName(prefix + "selector" + std::to_string(i));
        }
        together(2);
        for (int i = 0; i < classCount; ++i) {
            // Class names differ by side, as in Left0 and Right0, because a name can be given only
            // once. The superclass Base is shared. Each class answers with the name of its side.
            side.classes[i] = objc_defineClass(name((side.name + std::to_string(i)).c_str()), base,
                                               {{"whoAmI", answer(side.name)}});
        }
        together(3);
        for (Class* cls : side.classes) {
            // The result is not needed. The point is that lookups of classes and selectors and the
            // sending of messages happen on both threads at once.
            objc_getClass(class_getName(cls));
            msgSend(side.object, sel_registerName("ping"));
        }
    };
    // std::thread copies its arguments, so the reference wrapper is needed for the thread to fill
    // in this very Side. The left one runs on the main thread.
    std::thread other(work, std::ref(sides[1]));
    work(sides[0]);
    other.join();

    for (int i = 0; i < selectorCount; ++i) {
        // Selectors are compared by address. Stopping at the first difference avoids thousands of
        // failures with one cause.
        ASSERT_EQ(sides[0].selectors[i], sides[1].selectors[i]) << i;
        ASSERT_STREQ(sel_getName(sides[0].selectors[i]),
                     (prefix + "selector" + std::to_string(i)).c_str());
    }
    for (const Side& side : sides) {
        // One message was sent for each class, so a lower number would mean a send that was lost.
        EXPECT_EQ(side.object->calls.size(), static_cast<std::size_t>(classCount));
        for (int i = 0; i < classCount; ++i) {
            Class* cls = objc_getClass(name((side.name + std::to_string(i)).c_str()));
            ASSERT_NE(cls, nullptr) << side.name << i;
            EXPECT_EQ(cls, side.classes[i]);
            // Shows that the class got its method whole: a new object of it answers with the side
            // that defined it.
            EXPECT_EQ(msgSend<std::string>(std::make_shared<Probe>(cls), selector<"whoAmI">()),
                      side.name);
        }
    }
    EXPECT_THAT(objc_lastError(), IsEmpty());
}

}  // namespace

TEST(RuntimeClassObjects, ClassMethodsAreSentToTheClassObjectAndInherited) {
    // There is no fixture here, so the names are fixed and must not be used by another test.
    Class* base = objc_defineClass("RuntimeClassObjectsBase", objc_getClass("NSObject"));
    Class* derived = objc_defineClass("RuntimeClassObjectsDerived", base);
    ASSERT_TRUE(base && derived);
    auto shared = std::make_shared<objc_object>();
    SEL sharedInstance = sel_registerName("sharedInstance");
    // A class method is a method of the metaclass, which is why it is added there and not to the
    // class. The implementation holds a copy of the pointer, so the shared object lives as long as
    // it does.
    ASSERT_TRUE(class_addMethod(
        objc_getMetaClass(base), sharedInstance,
        imp_implementationWithFunction([shared](const id&, SEL) -> id { return shared; }), "@@:"));
    id baseObject = objc_getClassObject(base);
    // The class object is the receiver of class methods and must be the same each time, or state
    // attached to it would be lost.
    EXPECT_EQ(baseObject, objc_getClassObject(base)) << "one object per class";
    EXPECT_EQ(msgSend<id>(baseObject, sharedInstance), shared);
    // Metaclasses inherit like their classes: Derived has no such method, and the lookup goes on
    // to Base's metaclass.
    EXPECT_EQ(msgSend<id>(objc_getClassObject(derived), sharedInstance), shared);
    EXPECT_FALSE(respondsToSelector(std::make_shared<objc_object>(), sharedInstance))
        << "a class method is no instance method";
    EXPECT_EQ(objc_getClassObject(nullptr), nullptr);
}
