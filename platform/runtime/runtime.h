#pragma once
// The object runtime: classes by name with superclasses, interned selectors, messages sent by
// selector with typed arguments, methods added and replaced at run time (with the substrate's
// MSHookMessageEx), associated objects, and instance variables looked up by name.
//
// Objects are owned through shared pointers (`id`); create them with std::make_shared. The
// runtime never owns an object except through a retained associated object.
//
// An implementation (IMP) remembers the exact C++ signature it was made from. A message, or a
// direct call of an IMP, whose result and argument types differ from it is reported (one line
// to the report handler, standard error unless replaced; kept for objc_lastError()) and does
// not run: a checked send gives the reason as its error, an unchecked one an empty result.
//
// How arguments match: after decay (references, const and array-to-pointer dropped), each
// argument's type must equal the implementation's parameter type. Only two conversions are made
// on the way: a shared pointer to a runtime object becomes `id`, and `nullptr` becomes a nil
// `id`. Anything else is a mismatch: a string literal (`const char*`) where a std::string is
// expected, a long where an int is expected. To convert on purpose, name the types:
// `msgSend<void, std::string>(object, sel, "text")`. Object parameters of implementations are
// declared as `id`; a result may be asked for as a shared pointer to a derived class, which is a
// checked downcast.
//
// Class, selector and method tables are guarded by a lock, so classes may be defined from any
// thread; objects themselves are meant to be used from one thread at a time.
//
// The sources follow the sections below: selector_table.cpp, class_table.cpp, dispatch.cpp
// (methods, lookup and hooks), type_encoding.cpp, reports.cpp, associated_objects.cpp and
// ivars.cpp.

#include <cstddef>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

struct objc_class;
struct objc_selector;
struct objc_method;
class objc_object;

using Class = objc_class;
using SEL = const objc_selector*;
using Method = objc_method*;
using id = std::shared_ptr<objc_object>;

namespace objc_detail {
class imp_base;
struct associations;
struct object_access;
}  // namespace objc_detail

// An implementation: a type-erased callable that records its C++ signature. Null when none.
using IMP = std::shared_ptr<const objc_detail::imp_base>;

// Reads one object instance variable from an object of the class that declares it.
using objc_ivarAccessor = std::function<id(const objc_object&)>;

// Base of every runtime object.
class objc_object : public std::enable_shared_from_this<objc_object> {
  public:
    // Starts as an instance of the root class "NSObject"; a C++ subclass that has a runtime
    // class of its own sets it with object_setClass in its constructor.
    objc_object();
    virtual ~objc_object();
    objc_object(const objc_object&) = delete;
    objc_object& operator=(const objc_object&) = delete;

  private:
    friend struct objc_detail::object_access;
    Class* isa_;
    std::unique_ptr<objc_detail::associations> associations_;
};

// ---- Selectors

// The one selector with this name, registered the first time it is asked for.
SEL sel_registerName(std::string_view name);
// The selector's name; "<null selector>" for a null selector.
const char* sel_getName(SEL sel);

namespace objc_detail {
// A selector name given as a template argument: the characters of a string literal.
template <std::size_t N>
struct selector_name {
    char text[N];
    constexpr selector_name(const char (&name)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
    }
    constexpr std::string_view view() const { return {text, N - 1}; }
};
}  // namespace objc_detail

// The selector spelled by a string literal, registered on its first use and then kept, so a
// message sent in a loop takes no lock: `msgSend(object, selector<"setText:">(), text)`. For a
// name known only at run time, use sel_registerName.
template <objc_detail::selector_name Name>
SEL selector() {
    static const SEL cached = sel_registerName(Name.view());
    return cached;
}

// ---- Classes

// One method of a class being defined. `types` is an Objective-C type encoding; when null it is
// derived from the implementation's C++ signature.
struct objc_methodEntry {
    std::string_view selector;
    IMP implementation;
    const char* types = nullptr;
};

// One instance variable of a class being defined.
struct objc_ivarEntry {
    std::string_view name;
    objc_ivarAccessor accessor;
};

// Creates a class, not yet found by name, to be given methods and ivars before
// objc_registerClassPair. Null (reported) when the name is empty or already used. A null
// superclass makes a root class.
Class* objc_allocateClassPair(Class* superclass, std::string_view name);
// Makes an allocated class findable by name.
void objc_registerClassPair(Class* cls);
// Allocates a class, adds the methods and ivars, and registers it. Null when allocation fails;
// an entry that cannot be added is reported and left out. Meant for a C++ class that names its
// runtime class once, from a function-local static:
//
//   class Greeter : public objc_object {
//     public:
//       static Class* objcClass() {
//           static Class* const cls = objc_defineClass(
//               "Greeter", objc_getClass("NSObject"),
//               {{"greet:", imp_implementationWithMethod(&Greeter::greet), "@@:@"}},
//               {{"_header", ivar_accessor(&Greeter::header_)}});
//           return cls;
//       }
//       Greeter() { object_setClass(this, objcClass()); }
//       std::string greet(const std::string& who);
//     private:
//       id header_;
//   };
//
// A subclass passes Greeter::objcClass() as its superclass and sets its own class the same way
// (its constructor runs last). An object passes itself in a message as shared_from_this().
Class* objc_defineClass(std::string_view name, Class* superclass,
                        std::initializer_list<objc_methodEntry> methods = {},
                        std::initializer_list<objc_ivarEntry> ivars = {});
// The registered class with this name, or null.
Class* objc_getClass(std::string_view name);
// The class's name; "nil" for a null class.
const char* class_getName(Class* cls);
// The class's superclass; null for a root class.
Class* class_getSuperclass(Class* cls);
// The metaclass of `cls`: add class methods to it with class_addMethod. Its superclass is the
// superclass's metaclass, so class methods are inherited. Null for a null class.
Class* objc_getMetaClass(Class* cls);
// The class as an object: class methods are sent to it with msgSend. The same object on every
// call; null for a null class.
id objc_getClassObject(Class* cls);
// The object's class; null for nil.
Class* object_getClass(const id& object);
// Sets the object's class and returns the previous one. Takes a plain pointer so that a
// constructor can call it.
Class* object_setClass(objc_object* object, Class* cls);
// Whether the object's class is `cls` or inherits from it; false for nil.
bool isKindOfClass(const id& object, Class* cls);

// ---- Methods

// Adds a method. False, with nothing changed, when the class itself already defines the
// selector. Refused (false, reported) when the type encoding does not fit the implementation
// (argument count, `v` result for void, `:` exactly where a SEL is taken) or when an inherited
// method of that selector has another signature. Overrides a method only a superclass defines.
bool class_addMethod(Class* cls, SEL sel, IMP imp, const char* types);
// Replaces the class's own method and returns the old implementation; adds the method (as
// class_addMethod) and returns null when the class had none of its own. A replacement whose
// signature differs from the method's is refused: null, reported, nothing changed.
IMP class_replaceMethod(Class* cls, SEL sel, IMP imp, const char* types);
// The substrate's hook: `*replaced` (when given) receives the implementation in effect for the
// class (its own, or the inherited one, or null when there is none), then the class's method
// becomes `replacement`. A replacement whose signature differs is refused and reported.
void MSHookMessageEx(Class* cls, SEL sel, IMP replacement, IMP* replaced);
// The method the class's instances run for `sel` (its own or inherited), or null.
Method class_getInstanceMethod(Class* cls, SEL sel);
// The implementation the class's instances run for `sel`, or null.
IMP class_getMethodImplementation(Class* cls, SEL sel);
// Whether the class's instances answer `sel`.
bool class_respondsToSelector(Class* cls, SEL sel);
// Whether the object answers `sel`; false for nil.
bool respondsToSelector(const id& object, SEL sel);
// The method's selector.
SEL method_getName(Method method);
// The method's current implementation.
IMP method_getImplementation(Method method);
// The method's type encoding; null for a null method.
const char* method_getTypeEncoding(Method method);

// ---- Type encodings

// The characters of an Objective-C type encoding. The runtime derives an implementation's
// encoding from its C++ signature with them and checks a given encoding against it with the
// same names.
enum objc_typeCode : char {
    OBJC_TYPE_ID = '@',  // an object; also a std::string, since strings are objects there
    OBJC_TYPE_CLASS = '#',
    OBJC_TYPE_SEL = ':',
    OBJC_TYPE_CHAR = 'c',
    OBJC_TYPE_UCHAR = 'C',
    OBJC_TYPE_SHORT = 's',
    OBJC_TYPE_USHORT = 'S',
    OBJC_TYPE_INT = 'i',
    OBJC_TYPE_UINT = 'I',
    OBJC_TYPE_LONG = 'l',
    OBJC_TYPE_ULONG = 'L',
    OBJC_TYPE_LONG_LONG = 'q',
    OBJC_TYPE_ULONG_LONG = 'Q',
    OBJC_TYPE_FLOAT = 'f',
    OBJC_TYPE_DOUBLE = 'd',
    OBJC_TYPE_LONG_DOUBLE = 'D',
    OBJC_TYPE_BOOL = 'B',
    OBJC_TYPE_VOID = 'v',
    OBJC_TYPE_UNDEFINED = '?',  // also a block after OBJC_TYPE_ID
    OBJC_TYPE_CHAR_POINTER = '*',
    OBJC_TYPE_POINTER = '^',   // followed by the type pointed to
    OBJC_TYPE_BITFIELD = 'b',  // followed by its width
    OBJC_TYPE_ARRAY_BEGIN = '[',
    OBJC_TYPE_ARRAY_END = ']',
    OBJC_TYPE_STRUCT_BEGIN = '{',
    OBJC_TYPE_STRUCT_END = '}',
    OBJC_TYPE_UNION_BEGIN = '(',
    OBJC_TYPE_UNION_END = ')',
    OBJC_TYPE_FIELDS = '=',      // between an aggregate's name and its fields
    OBJC_TYPE_NAME_QUOTE = '"',  // around a class or field name
};

// The qualifiers that may stand before a type: const, in, inout, out, bycopy, byref, oneway,
// atomic.
inline constexpr char objc_typeQualifiers[] = "rnNoORVA";

// ---- Reports

// Where the runtime's problems go (unrecognized selector, signature mismatch, refused method,
// missing ivar...), one line each.
using objc_reportHandler = void (*)(const std::string& message);
// Sends every later report to `handler` (null: back to the default, which writes
// "QVRuntime: <message>" on standard error) and returns the handler it replaces.
objc_reportHandler objc_setReportHandler(objc_reportHandler handler);
// The last problem reported on this thread, or empty, whichever handler took it. Successful
// calls leave it alone.
std::string objc_lastError();
// Forgets the last reported problem.
void objc_clearLastError();

// ---- Associated objects

enum objc_AssociationPolicy : unsigned {
    OBJC_ASSOCIATION_ASSIGN = 0,            // not owning: kept weakly, reads null once released
    OBJC_ASSOCIATION_RETAIN_NONATOMIC = 1,  // owning
    OBJC_ASSOCIATION_RETAIN = 01401,        // owning; same as nonatomic, the table is locked
};

// Stores `value` under `key` (usually the address of a static) for the object's lifetime; a
// previous value is released, a null value clears. No effect on nil.
void objc_setAssociatedObject(const id& object, const void* key, id value,
                              objc_AssociationPolicy policy);
// The value stored under `key`, or null.
id objc_getAssociatedObject(const id& object, const void* key);
// Releases every associated object of the object.
void objc_removeAssociatedObjects(const id& object);

// ---- Instance variables

// Declares an object instance variable of the class, read through `accessor`. False (reported)
// when the class itself already declares the name.
bool class_addIvar(Class* cls, std::string_view name, objc_ivarAccessor accessor);
// The named instance variable of the object, looked up along its class chain. Null for nil, and
// null (reported) when no class in the chain declares it.
id object_getIvar(const id& object, std::string_view name);

// ---- Implementation details used by the templates below

namespace objc_detail {

template <class T>
struct is_object_pointer : std::false_type {};
template <class U>
struct is_object_pointer<std::shared_ptr<U>>
    : std::bool_constant<std::is_base_of_v<objc_object, U> && !std::is_const_v<U>> {};

template <class T>
struct is_shared_pointer : std::false_type {};
template <class U>
struct is_shared_pointer<std::shared_ptr<U>> : std::true_type {};

template <class T>
struct is_weak_object_pointer : std::false_type {};
template <class U>
struct is_weak_object_pointer<std::weak_ptr<U>> : std::is_base_of<objc_object, U> {};

// The type a value travels as: decayed, with object pointers and nullptr as `id`.
template <class T>
using normalized_t = std::conditional_t<std::is_null_pointer_v<std::decay_t<T>> ||
                                            is_object_pointer<std::decay_t<T>>::value,
                                        id, std::decay_t<T>>;

// An encoding as a C string, from its codes.
template <objc_typeCode... Codes>
inline constexpr char encoded[] = {static_cast<char>(Codes)..., '\0'};

// The encoding of a C++ type that travels in a message.
template <class T>
constexpr const char* type_code() {
    if constexpr (std::is_void_v<T>) {
        return encoded<OBJC_TYPE_VOID>;
    } else if constexpr (std::is_same_v<T, bool>) {
        return encoded<OBJC_TYPE_BOOL>;
    } else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, signed char>) {
        return encoded<OBJC_TYPE_CHAR>;
    } else if constexpr (std::is_same_v<T, unsigned char>) {
        return encoded<OBJC_TYPE_UCHAR>;
    } else if constexpr (std::is_same_v<T, short>) {
        return encoded<OBJC_TYPE_SHORT>;
    } else if constexpr (std::is_same_v<T, unsigned short>) {
        return encoded<OBJC_TYPE_USHORT>;
    } else if constexpr (std::is_same_v<T, int>) {
        return encoded<OBJC_TYPE_INT>;
    } else if constexpr (std::is_same_v<T, unsigned>) {
        return encoded<OBJC_TYPE_UINT>;
    } else if constexpr (std::is_same_v<T, long> || std::is_same_v<T, long long>) {
        return encoded<OBJC_TYPE_LONG_LONG>;  // 64 bits, as the device's `long` is
    } else if constexpr (std::is_same_v<T, unsigned long> ||
                         std::is_same_v<T, unsigned long long>) {
        return encoded<OBJC_TYPE_ULONG_LONG>;
    } else if constexpr (std::is_same_v<T, float>) {
        return encoded<OBJC_TYPE_FLOAT>;
    } else if constexpr (std::is_same_v<T, double>) {
        return encoded<OBJC_TYPE_DOUBLE>;
    } else if constexpr (std::is_enum_v<T>) {
        return type_code<std::underlying_type_t<T>>();
    } else if constexpr (std::is_same_v<T, SEL>) {
        return encoded<OBJC_TYPE_SEL>;
    } else if constexpr (std::is_same_v<T, Class*>) {
        return encoded<OBJC_TYPE_CLASS>;
    } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
        return encoded<OBJC_TYPE_CHAR_POINTER>;
    } else if constexpr (std::is_pointer_v<T>) {
        return encoded<OBJC_TYPE_POINTER, OBJC_TYPE_VOID>;
    } else if constexpr (is_shared_pointer<T>::value || std::is_same_v<T, std::string>) {
        return encoded<OBJC_TYPE_ID>;
    } else {
        return encoded<OBJC_TYPE_UNDEFINED>;
    }
}

// Base of every implementation: the signature (result and arguments after self and _cmd), as a
// function type, and the type encoding derived from it.
class imp_base {
  public:
    virtual ~imp_base();
    const std::type_info& signature() const { return signature_; }
    std::size_t argumentCount() const { return argumentCount_; }
    const std::string& typeEncoding() const { return typeEncoding_; }

    // The C++ type the receiver must have (a member-function implementation), or null.
    const std::type_info* receiverType() const { return receiverType_; }
    bool acceptsReceiver(const objc_object* self) const {
        return !acceptsReceiver_ || acceptsReceiver_(self);
    }

    template <class C>
    void requireReceiver() {
        receiverType_ = &typeid(C);
        acceptsReceiver_ = [](const objc_object* self) {
            return dynamic_cast<const C*>(self) != nullptr;
        };
    }

  protected:
    imp_base(const std::type_info& signature, std::size_t argumentCount, std::string typeEncoding)
        : signature_(signature),
          argumentCount_(argumentCount),
          typeEncoding_(std::move(typeEncoding)) {}

  private:
    const std::type_info& signature_;
    std::size_t argumentCount_;
    std::string typeEncoding_;
    const std::type_info* receiverType_ = nullptr;
    bool (*acceptsReceiver_)(const objc_object*) = nullptr;
};

template <class R, class... A>
class imp_typed final : public imp_base {
  public:
    template <class F>
    explicit imp_typed(F&& f)
        : imp_base(typeid(R(A...)), sizeof...(A), encoding()), function(std::forward<F>(f)) {}
    std::function<R(const id&, SEL, A...)> function;

  private:
    static std::string encoding() {
        std::string codes = type_code<R>();
        codes += type_code<id>();
        codes += type_code<SEL>();
        ((codes += type_code<A>()), ...);
        return codes;
    }
};

// A parameter is taken by value or by const reference, and an object parameter as id.
template <class P>
constexpr bool parameter_ok =
    std::is_same_v<normalized_t<P>, std::decay_t<P>> &&
    !(std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>);

template <class>
inline constexpr bool always_false = false;

template <class Signature>
struct imp_maker {
    static_assert(always_false<Signature>,
                  "an implementation takes (const id& self, SEL _cmd, arguments...)");
};
template <class R, class Self, class Cmd, class... P>
struct imp_maker<R(Self, Cmd, P...)> {
    template <class F>
    static std::shared_ptr<imp_base> make(F&& f) {
        static_assert(std::is_same_v<std::remove_cvref_t<Self>, id> && parameter_ok<Self>,
                      "an implementation's first parameter is `const id& self` or `id self`");
        static_assert(std::is_same_v<std::decay_t<Cmd>, SEL>,
                      "an implementation's second parameter is `SEL _cmd`");
        static_assert((parameter_ok<P> && ...),
                      "parameters are values or const references, and object parameters are id");
        return std::make_shared<imp_typed<normalized_t<R>, std::decay_t<P>...>>(std::forward<F>(f));
    }
};

template <class T>
struct callable_signature : callable_signature<decltype(&T::operator())> {};
template <class R, class... P>
struct callable_signature<R (*)(P...)> {
    using type = R(P...);
};
template <class R, class... P>
struct callable_signature<R (*)(P...) noexcept> {
    using type = R(P...);
};
template <class C, class R, class... P>
struct callable_signature<R (C::*)(P...)> {
    using type = R(P...);
};
template <class C, class R, class... P>
struct callable_signature<R (C::*)(P...) const> {
    using type = R(P...);
};
template <class C, class R, class... P>
struct callable_signature<R (C::*)(P...) noexcept> {
    using type = R(P...);
};
template <class C, class R, class... P>
struct callable_signature<R (C::*)(P...) const noexcept> {
    using type = R(P...);
};

// Each reports its problem and gives back the message.
std::string reportNilImplementation(const id& self, SEL sel);
std::string reportSignatureMismatch(const id& self, SEL sel, const imp_base& imp,
                                    const std::type_info& called);
std::string reportReceiverType(const objc_object* self, SEL sel, const std::type_info& expected);
std::string reportResultType(const id& self, SEL sel, const id& result,
                             const std::type_info& expected);
void reportIvarOwnerType(const objc_object& object, const std::type_info& expected);
// The implementation `receiver` runs for `sel`, or the reported reason it has none.
std::expected<IMP, std::string> lookupForSend(const id& receiver, SEL sel);

template <class R, class... N>
std::expected<R, std::string> invoke(const IMP& imp, const id& self, SEL sel, N... args) {
    using Stored = normalized_t<R>;
    if (!imp) return std::unexpected(reportNilImplementation(self, sel));
    if (imp->signature() != typeid(Stored(N...)))
        return std::unexpected(reportSignatureMismatch(self, sel, *imp, typeid(Stored(N...))));
    if (!imp->acceptsReceiver(self.get()))
        return std::unexpected(reportReceiverType(self.get(), sel, *imp->receiverType()));
    const auto& function = static_cast<const imp_typed<Stored, N...>&>(*imp).function;
    if constexpr (std::is_void_v<R>) {
        function(self, sel, std::move(args)...);
        return {};
    } else if constexpr (std::is_same_v<Stored, R>) {
        return function(self, sel, std::move(args)...);
    } else {
        id result = function(self, sel, std::move(args)...);
        auto typed = std::dynamic_pointer_cast<typename R::element_type>(result);
        if (result && !typed)
            return std::unexpected(
                reportResultType(self, sel, result, typeid(typename R::element_type)));
        return typed;
    }
}

template <class R>
constexpr void check_result_type() {
    static_assert(!std::is_reference_v<R>, "results are returned by value");
    static_assert(std::is_void_v<R> || std::is_default_constructible_v<R>,
                  "a result type needs an empty value, returned when nothing was sent");
    static_assert(!std::is_null_pointer_v<R>, "ask for id");
}

}  // namespace objc_detail

// ---- Implementations

// Makes an implementation from a function or lambda taking (const id& self, SEL _cmd, args...).
// Its signature is the decayed result and argument types; object arguments are declared as id.
template <class F>
IMP imp_implementationWithFunction(F&& function) {
    using Signature = typename objc_detail::callable_signature<std::decay_t<F>>::type;
    return objc_detail::imp_maker<Signature>::make(std::forward<F>(function));
}

// Makes an implementation that calls a member function of C on the receiver. A receiver that is
// not a C is reported, and the member is not called.
template <class C, class R, class... P>
IMP imp_implementationWithMethod(R (C::*method)(P...)) {
    static_assert(std::is_base_of_v<objc_object, C>, "C is a runtime object class");
    auto imp = objc_detail::imp_maker<objc_detail::normalized_t<R>(const id&, SEL, P...)>::make(
        [method](const id& self, SEL, P... args) -> objc_detail::normalized_t<R> {
            // The receiver's type was checked before the call.
            return (static_cast<C*>(self.get())->*method)(std::forward<P>(args)...);
        });
    imp->template requireReceiver<C>();
    return imp;
}

// Same for a const member function.
template <class C, class R, class... P>
IMP imp_implementationWithMethod(R (C::*method)(P...) const) {
    static_assert(std::is_base_of_v<objc_object, C>, "C is a runtime object class");
    auto imp = objc_detail::imp_maker<objc_detail::normalized_t<R>(const id&, SEL, P...)>::make(
        [method](const id& self, SEL, P... args) -> objc_detail::normalized_t<R> {
            return (static_cast<const C*>(self.get())->*method)(std::forward<P>(args)...);
        });
    imp->template requireReceiver<C>();
    return imp;
}

// The type encoding derived from an implementation's C++ signature; empty for null.
inline std::string imp_getTypeEncoding(const IMP& imp) {
    return imp ? imp->typeEncoding() : std::string();
}

// An accessor for class_addIvar that reads a shared_ptr or weak_ptr member of C. An object that
// is not a C is reported and reads as null.
template <class C, class T>
objc_ivarAccessor ivar_accessor(T C::*member) {
    static_assert(
        objc_detail::is_object_pointer<T>::value || objc_detail::is_weak_object_pointer<T>::value,
        "an ivar holds a shared_ptr or weak_ptr to a runtime object");
    return [member](const objc_object& object) -> id {
        const C* owner = dynamic_cast<const C*>(&object);
        if (!owner) {
            objc_detail::reportIvarOwnerType(object, typeid(C));
            return nullptr;
        }
        if constexpr (objc_detail::is_weak_object_pointer<T>::value) {
            return (owner->*member).lock();
        } else {
            return owner->*member;
        }
    };
}

// ---- Messaging

// What a checked send gives back: the implementation's result (nothing for void) when it ran,
// else why it did not run.
template <class R>
using objc_result = std::expected<R, std::string>;

// Why nothing ran for a message to nil; not a problem, so never reported.
inline constexpr const char* objc_nilReceiver = "the receiver is nil";

// Sends `sel` to `receiver`, looking the implementation up along the superclass chain, and
// gives its result or the reason it did not run. Nothing is sent to nil (objc_nilReceiver, no
// report). An unrecognized selector or a signature mismatch is reported, and is the reason.
template <class R = void, class... A>
[[nodiscard]] objc_result<R> msgSendChecked(const id& receiver, SEL sel, A... args) {
    objc_detail::check_result_type<R>();
    if (!receiver) return std::unexpected(std::string(objc_nilReceiver));
    std::expected<IMP, std::string> imp = objc_detail::lookupForSend(receiver, sel);
    if (!imp) return std::unexpected(std::move(imp.error()));
    return objc_detail::invoke<R, objc_detail::normalized_t<A>...>(
        *imp, receiver, sel, objc_detail::normalized_t<A>(std::move(args))...);
}

// Sends `sel` to `receiver` as msgSendChecked does; R{} when nothing ran. `msgSend(o, sel, x)`
// sends with a void result.
template <class R = void, class... A>
R msgSend(const id& receiver, SEL sel, A... args) {
    objc_detail::check_result_type<R>();
    if (!receiver) return R();  // spares the checked send building its reason
    if constexpr (std::is_void_v<R>) {
        (void)msgSendChecked<R, A...>(receiver, sel, std::move(args)...);
    } else {
        return msgSendChecked<R, A...>(receiver, sel, std::move(args)...).value_or(R{});
    }
}

// Calls an implementation directly, such as the one a hook replaced, with the same signature
// check as a message, and gives its result or the reason it did not run. A null implementation
// is reported. `self` may be nil, except for a member-function implementation, which reports it.
template <class R = void, class... A>
[[nodiscard]] objc_result<R> imp_callChecked(const IMP& imp, const id& self, SEL sel, A... args) {
    objc_detail::check_result_type<R>();
    return objc_detail::invoke<R, objc_detail::normalized_t<A>...>(
        imp, self, sel, objc_detail::normalized_t<A>(std::move(args))...);
}

// Calls an implementation directly as imp_callChecked does; R{} when it did not run.
template <class R = void, class... A>
R imp_call(const IMP& imp, const id& self, SEL sel, A... args) {
    if constexpr (std::is_void_v<R>) {
        (void)imp_callChecked<R, A...>(imp, self, sel, std::move(args)...);
    } else {
        return imp_callChecked<R, A...>(imp, self, sel, std::move(args)...).value_or(R{});
    }
}
