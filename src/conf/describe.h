// Descriptions of the records that configuration fills. A record type is
// described once, next to its definition, by the ordered list of its fields
// (name, member pointer, optional `conf` tag), returned by a function
// Describe found by argument-dependent lookup:
//
//   struct Options {
//     std::string Binary;
//     bool UseSudo = false;
//     std::int64_t Timeout = 0;
//   };
//   inline const conf::Record<Options>& Describe(const Options*) {
//     static const conf::Record<Options> r{
//         {"Binary", &Options::Binary},
//         {"UseSudo", &Options::UseSudo},
//         {"Timeout", &Options::Timeout, "optional,range=1:3600"},
//     };
//     return r;
//   }
//
// The kind of each field is deduced from its member type; a type that
// configuration cannot hold does not compile. Supported member types:
//   bool; signed and unsigned integers of 8 to 64 bits (not the character
//   types); float, double; std::string; std::shared_ptr<conf::Node> (the
//   generic holder); std::map<K, V>; std::unique_ptr<T>, std::shared_ptr<T>
//   and std::optional<T> (references to an optional target);
//   std::vector<T>; and any type with its own Describe (nested records).
//   std::complex, std::array and std::function fields are allowed and left
//   alone, as the kinds "complex64"/"complex128", "array" and "func".
// Describe spells out its return type so that a record may hold references
// to or lists of itself.
//
// Thread-safe: descriptions are immutable once built (function-local
// statics); any number of threads may use them at once.
#ifndef TARNWICK_CONF_DESCRIBE_H_
#define TARNWICK_CONF_DESCRIBE_H_

#include <array>
#include <cfloat>
#include <cmath>
#include <complex>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarnwick::conf {

class Node;
class FieldList;

// The kinds of field that unmarshalling tells apart.
enum class Kind {
  kBool,
  kInt,
  kUint,
  kFloat,
  kString,
  kComplex,
  kArray,
  kFunc,
  kInterface,  // the generic holder: std::shared_ptr<Node>
  kMap,
  kPtr,
  kSlice,
  kStruct,
};

// The run-time description of one C++ type: its kind, the name messages
// print for it, and the operations unmarshalling needs on a value of it
// (given as a void* to an object of exactly this type). An operation that
// does not belong to the type's kind does nothing.
class Type {
 public:
  virtual ~Type() = default;
  Type(const Type&) = delete;
  Type& operator=(const Type&) = delete;

  Kind kind() const { return kind_; }
  // "bool", "int8".."int64", "uint8".."uint64", "float32", "float64",
  // "string", "complex64", "complex128", "array", "func", "interface",
  // "map", "ptr", "slice" or "struct".
  std::string_view name() const { return name_; }

  // A new value-initialised object of this type; Delete disposes of it.
  virtual void* New() const = 0;
  virtual void Delete(void* v) const = 0;
  // *dst = std::move(*src).
  virtual void Move(void* dst, void* src) const = 0;

  virtual void SetBool(void* v, bool b) const = 0;
  // kInt, kUint: stores the low-order bits of `bits` in the type's width.
  virtual void SetBits(void* v, std::uint64_t bits) const = 0;
  // kFloat: stores the nearest value of the type's precision.
  virtual void SetFloat(void* v, double d) const = 0;
  virtual void SetString(void* v, std::string s) const = 0;
  virtual void SetNode(void* v, std::shared_ptr<Node> n) const = 0;
  // kPtr: makes a new target, sets the reference to it, gives the target.
  virtual void* MakeTarget(void* v) const = 0;
  // kSlice: appends the element *elem (moved from).
  virtual void PushBack(void* list, void* elem) const = 0;
  // kMap: inserts the element under the key, replacing an earlier one.
  virtual void Put(void* map, void* key, void* elem) const = 0;

  virtual const Type* Key() const = 0;          // kMap; else null
  virtual const Type* Elem() const = 0;         // kPtr, kSlice, kMap; else null
  virtual const FieldList* Fields() const = 0;  // kStruct; else null

 protected:
  Type(Kind kind, std::string_view name) : kind_(kind), name_(name) {}

 private:
  Kind kind_;
  std::string_view name_;  // a literal
};

// One field of a record.
struct Field {
  std::string name;  // the field's own name
  std::string tag;   // the `conf` tag; empty for none
  const Type* type;
  std::function<void*(void* record)> address;  // the field within a record
};

// The ordered fields of a record type.
class FieldList {
 public:
  const std::vector<Field>& fields() const { return fields_; }

 protected:
  FieldList() = default;
  ~FieldList() = default;
  std::vector<Field> fields_;
};

template <class T>
const Type& TypeOf();

// The description of record type R: its fields in declaration order.
template <class R>
class Record final : public FieldList {
 public:
  class Entry {
   public:
    // `member` may belong to a base of R.
    template <class M, class C>
    requires std::derived_from<R, C> Entry(std::string_view name, M C::*member,  // NOLINT
                                           std::string_view tag = {})
        : field_{std::string(name), std::string(tag), &TypeOf<M>(),
                 [member](void* record) -> void* {
                   return &(static_cast<C&>(*static_cast<R*>(record)).*member);
                 }} {}

   private:
    friend class Record;
    Field field_;
  };

  Record(std::initializer_list<Entry> entries) {
    fields_.reserve(entries.size());
    for (const Entry& e : entries) fields_.push_back(e.field_);
  }
};

namespace detail {

template <class T>
concept Described = requires(const T* p) {
  { Describe(p) } -> std::convertible_to<const Record<T>&>;
};

template <class T>
struct Template {
  static constexpr bool unique = false, shared = false, optional = false, vector = false,
                        map = false, array = false, function = false, complex = false;
};
template <class T>
struct Template<std::unique_ptr<T>> : Template<void> {
  static constexpr bool unique = true;
  using Elem = T;
};
template <class T>
struct Template<std::shared_ptr<T>> : Template<void> {
  static constexpr bool shared = true;
  using Elem = T;
};
template <class T>
struct Template<std::optional<T>> : Template<void> {
  static constexpr bool optional = true;
  using Elem = T;
};
template <class T>
struct Template<std::vector<T>> : Template<void> {
  static constexpr bool vector = true;
  using Elem = T;
};
template <class K, class V>
struct Template<std::map<K, V>> : Template<void> {
  static constexpr bool map = true;
  using Key = K;
  using Elem = V;
};
template <class T, std::size_t N>
struct Template<std::array<T, N>> : Template<void> {
  static constexpr bool array = true;
};
template <class S>
struct Template<std::function<S>> : Template<void> {
  static constexpr bool function = true;
};
template <class T>
struct Template<std::complex<T>> : Template<void> {
  static constexpr bool complex = true;
};

template <class T>
inline constexpr bool kIsCharacter =
    std::is_same_v<T, char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> ||
    std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

template <class T>
inline constexpr bool kIsHolder = std::is_same_v<T, std::shared_ptr<Node>>;

template <class T>
constexpr Kind KindOf() {
  using Tt = Template<T>;
  if constexpr (std::is_same_v<T, bool>) {
    return Kind::kBool;
  } else if constexpr (std::is_integral_v<T> && !kIsCharacter<T>) {
    return std::is_signed_v<T> ? Kind::kInt : Kind::kUint;
  } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
    return Kind::kFloat;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return Kind::kString;
  } else if constexpr (Tt::complex && (std::is_same_v<T, std::complex<float>> ||
                                       std::is_same_v<T, std::complex<double>>)) {
    return Kind::kComplex;
  } else if constexpr (Tt::array) {
    return Kind::kArray;
  } else if constexpr (Tt::function) {
    return Kind::kFunc;
  } else if constexpr (kIsHolder<T>) {
    return Kind::kInterface;
  } else if constexpr (Tt::map) {
    return Kind::kMap;
  } else if constexpr (Tt::unique || Tt::shared || Tt::optional) {
    return Kind::kPtr;
  } else if constexpr (Tt::vector) {
    return Kind::kSlice;
  } else if constexpr (Described<T>) {
    return Kind::kStruct;
  } else {
    static_assert(sizeof(T) == 0,
                  "configuration cannot hold this type: use bool, an integer, float, double, "
                  "std::string, std::shared_ptr<conf::Node>, std::map, std::unique_ptr, "
                  "std::shared_ptr, std::optional, std::vector or a described record");
    return Kind::kStruct;
  }
}

template <class T>
constexpr std::string_view NameOf() {
  constexpr Kind k = KindOf<T>();
  if constexpr (k == Kind::kInt) {
    return sizeof(T) == 1 ? "int8" : sizeof(T) == 2 ? "int16" : sizeof(T) == 4 ? "int32" : "int64";
  } else if constexpr (k == Kind::kUint) {
    return sizeof(T) == 1   ? "uint8"
           : sizeof(T) == 2 ? "uint16"
           : sizeof(T) == 4 ? "uint32"
                            : "uint64";
  } else if constexpr (k == Kind::kFloat) {
    return sizeof(T) == 4 ? "float32" : "float64";
  } else if constexpr (k == Kind::kComplex) {
    return sizeof(T) == 8 ? "complex64" : "complex128";
  } else {
    constexpr std::string_view names[] = {"bool",    "int",   "uint",  "float",     "string",
                                          "complex", "array", "func",  "interface", "map",
                                          "ptr",     "slice", "struct"};
    return names[static_cast<int>(k)];
  }
}

// The float nearest to `d`; beyond the float range, infinity, as rounding
// to the nearest representable value gives.
inline float ToFloat32(double d) {
  if (std::isfinite(d) && std::fabs(d) > static_cast<double>(FLT_MAX)) {
    // Halfway between FLT_MAX and the next power of two rounds away.
    const double limit = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
    const float big = std::fabs(d) >= limit ? HUGE_VALF : FLT_MAX;
    return d < 0 ? -big : big;
  }
  return static_cast<float>(d);
}

template <class T>
class TypeImpl final : public Type {
  using Tt = Template<T>;
  static constexpr Kind kKind = KindOf<T>();

 public:
  TypeImpl() : Type(kKind, NameOf<T>()) {}

  void* New() const override { return new T(); }
  void Delete(void* v) const override { delete static_cast<T*>(v); }
  void Move(void* dst, void* src) const override {
    *static_cast<T*>(dst) = std::move(*static_cast<T*>(src));
  }

  void SetBool(void* v, bool b) const override {
    if constexpr (kKind == Kind::kBool) *static_cast<T*>(v) = b;
  }
  void SetBits(void* v, std::uint64_t bits) const override {
    // Conversion to a narrower or signed type is modular: the low bits stay.
    if constexpr (kKind == Kind::kInt || kKind == Kind::kUint)
      *static_cast<T*>(v) = static_cast<T>(bits);
  }
  void SetFloat(void* v, double d) const override {
    if constexpr (std::is_same_v<T, float>) {
      *static_cast<T*>(v) = ToFloat32(d);
    } else if constexpr (std::is_same_v<T, double>) {
      *static_cast<T*>(v) = d;
    }
  }
  void SetString(void* v, std::string s) const override {
    if constexpr (kKind == Kind::kString) *static_cast<T*>(v) = std::move(s);
  }
  void SetNode(void* v, std::shared_ptr<Node> n) const override {
    if constexpr (kKind == Kind::kInterface) *static_cast<T*>(v) = std::move(n);
  }
  void* MakeTarget(void* v) const override {
    if constexpr (kKind == Kind::kPtr) {
      using E = typename Tt::Elem;
      T& ref = *static_cast<T*>(v);
      if constexpr (Tt::unique) {
        ref = std::make_unique<E>();
      } else if constexpr (Tt::shared) {
        ref = std::make_shared<E>();
      } else {
        ref.emplace();
      }
      return &*ref;
    } else {
      return nullptr;
    }
  }
  void PushBack(void* list, void* elem) const override {
    if constexpr (kKind == Kind::kSlice) {
      using E = typename Tt::Elem;
      static_cast<T*>(list)->push_back(std::move(*static_cast<E*>(elem)));
    }
  }
  void Put(void* map, void* key, void* elem) const override {
    if constexpr (kKind == Kind::kMap) {
      using K = typename Tt::Key;
      using E = typename Tt::Elem;
      static_cast<T*>(map)->insert_or_assign(std::move(*static_cast<K*>(key)),
                                             std::move(*static_cast<E*>(elem)));
    }
  }
  const Type* Key() const override {
    if constexpr (kKind == Kind::kMap) {
      return &TypeOf<typename Tt::Key>();
    } else {
      return nullptr;
    }
  }
  const Type* Elem() const override {
    if constexpr (kKind == Kind::kPtr || kKind == Kind::kSlice || kKind == Kind::kMap) {
      return &TypeOf<typename Tt::Elem>();
    } else {
      return nullptr;
    }
  }
  const FieldList* Fields() const override {
    if constexpr (kKind == Kind::kStruct) {
      const Record<T>& r = Describe(static_cast<const T*>(nullptr));
      return &r;
    } else {
      return nullptr;
    }
  }
};

}  // namespace detail

// The description of T. Element, key and record descriptions are looked up
// when first needed, so that a record may contain itself.
template <class T>
const Type& TypeOf() {
  static_assert(!std::is_const_v<T> && !std::is_reference_v<T>, "configuration fills plain types");
  static const detail::TypeImpl<T> type;
  return type;
}

}  // namespace tarnwick::conf

#endif  // TARNWICK_CONF_DESCRIBE_H_
