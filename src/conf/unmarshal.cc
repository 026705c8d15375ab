#include "conf/unmarshal.h"

#include <optional>
#include <string>

#include "conf/json_form.h"
#include "conf/meta.h"
#include "conf/number.h"
#include "conf/parser.h"
#include "fmt/format.h"

namespace tarnwick::conf {

Input::Input(const types::JsonValue& json) {
  if (!json.is_null()) v_ = json;
}

Input::Input(const types::JsonValue* json) {
  if (json != nullptr && !json->is_null()) v_ = *json;
}

Input::Input(std::shared_ptr<Node> tree) {
  if (tree) v_ = std::move(tree);
}

namespace {

// A temporary object of a described type, disposed of on every path out.
class Temp {
 public:
  explicit Temp(const Type& type) : type_(type), p_(type.New()) {}
  ~Temp() { type_.Delete(p_); }
  Temp(const Temp&) = delete;
  Temp& operator=(const Temp&) = delete;
  void* get() const { return p_; }

 private:
  const Type& type_;
  void* p_;
};

bool IsBasic(Kind k) {
  return k == Kind::kBool || k == Kind::kInt || k == Kind::kUint || k == Kind::kFloat ||
         k == Kind::kString;
}

// Fills one record from one tree. Holds the tree's root so that a holder
// field's node shares ownership of the whole tree, keeping the parent links
// of everything it refers to valid.
class Filler {
 public:
  explicit Filler(std::shared_ptr<Node> root) : root_(std::move(root)) {}

  error::Error setStructValue(const FieldList& record, void* object, const Node& node) const {
    for (const Field& field : record.fields()) {
      Meta meta;
      if (error::Error err = getMeta(field.name, field.tag, meta)) return err;
      const std::shared_ptr<Node> child = node.get(meta.name);
      if (child || meta.defaultValue) {
        if (error::Error err = setValue(*field.type, field.address(object), &meta, child)) {
          return err;
        }
      } else if (!meta.optional) {
        return fmt::Errorf("cannot find mandatory parameter %s", meta.name);
      }
    }
    return nullptr;
  }

  // `meta` and `node` may be null.
  error::Error setValue(const Type& type, void* v, const Meta* meta,
                        const std::shared_ptr<Node>& node) const {
    if (node) node->used = true;
    const Kind kind = type.kind();
    if (IsBasic(kind)) {
      // A node with no children at all and no default gives no text; the
      // field is then left as it is rather than reported.
      const GetValueResult text = getValue(node.get(), meta);
      if (!text.value) return nullptr;
      if (error::Error err = setBasicValue(type, v, meta, *text.value)) {
        return locateError(node.get(), err);
      }
      return nullptr;
    }
    switch (kind) {
      case Kind::kInterface:
        // Without a node (a default in the tag) there is nothing to hand
        // over, and the field keeps what it holds.
        if (node) {
          type.SetNode(v, std::shared_ptr<Node>(root_, node.get()));
          node->markUsed(true);
        }
        return nullptr;
      case Kind::kMap: return node ? setMapValue(type, v, *node) : nullptr;
      case Kind::kPtr: return setValue(*type.Elem(), type.MakeTarget(v), meta, node);
      case Kind::kSlice: return node ? setSliceValue(type, v, *node) : nullptr;
      case Kind::kStruct: return node ? setStructValue(*type.Fields(), v, *node) : nullptr;
      default: return nullptr;  // complex, array, func: left alone
    }
  }

  // `meta` may be null; no text does nothing.
  static error::Error setBasicValue(const Type& type, void* v, const Meta* meta,
                                    std::optional<std::string_view> text) {
    if (!text) return nullptr;
    switch (type.kind()) {
      case Kind::kBool:
        if (*text == "true") {
          type.SetBool(v, true);
        } else if (*text == "false") {
          type.SetBool(v, false);
        } else {
          return fmt::Errorf("invalid boolean value");
        }
        return nullptr;
      case Kind::kInt: {
        const TimeSuffix s = getTimeSuffix(text->empty() ? std::string_view("0") : *text);
        const IntResult r = ParseInt(s.text);
        if (r.err) return r.err;
        // Two's complement product; an overflow wraps instead of trapping.
        const auto product = static_cast<std::int64_t>(static_cast<std::uint64_t>(r.value) *
                                                       static_cast<std::uint64_t>(s.multiplier));
        if (meta != nullptr && ((meta->min != -1 && product < meta->min) ||
                                (meta->max != -1 && product > meta->max))) {
          return fmt::Errorf("value out of range");
        }
        type.SetBits(v, static_cast<std::uint64_t>(product));
        return nullptr;
      }
      case Kind::kUint: {
        TimeSuffix s = getTimeSuffix(*text);
        if (s.text.empty()) s.text = "0";
        const UintResult r = ParseUint(s.text);
        if (r.err) return r.err;
        const std::uint64_t product = r.value * static_cast<std::uint64_t>(s.multiplier);
        // A negative bound other than -1 compares as a huge unsigned one.
        if (meta != nullptr &&
            ((meta->min != -1 && product < static_cast<std::uint64_t>(meta->min)) ||
             (meta->max != -1 && product > static_cast<std::uint64_t>(meta->max)))) {
          return fmt::Errorf("value out of range");
        }
        type.SetBits(v, product);
        return nullptr;
      }
      case Kind::kFloat: {
        const FloatResult r = ParseFloat(text->empty() ? std::string_view("0") : *text);
        if (r.err) return r.err;
        // Not-a-number fails neither test.
        if (meta != nullptr && ((meta->min != -1 && r.value < static_cast<double>(meta->min)) ||
                                (meta->max != -1 && r.value > static_cast<double>(meta->max)))) {
          return fmt::Errorf("value out of range");
        }
        type.SetFloat(v, r.value);
        return nullptr;
      }
      case Kind::kPtr: return setBasicValue(*type.Elem(), type.MakeTarget(v), meta, text);
      case Kind::kString: type.SetString(v, std::string(*text)); return nullptr;
      default: return fmt::Errorf("unsupported variable type %v", type.name());
    }
  }

  // Replaces the map only when every child converted.
  error::Error setMapValue(const Type& type, void* v, const Node& node) const {
    const Temp map(type);
    for (const Child& c : node.Nodes) {
      const auto* child = std::get_if<std::shared_ptr<Node>>(&c);
      if (child == nullptr) continue;
      const Temp key(*type.Key());
      if (error::Error err = setBasicValue(*type.Key(), key.get(), nullptr, (*child)->Name)) {
        return err;
      }
      const Temp elem(*type.Elem());
      if (error::Error err = setValue(*type.Elem(), elem.get(), nullptr, *child)) return err;
      type.Put(map.get(), key.get(), elem.get());
    }
    type.Move(v, map.get());
    return nullptr;
  }

  // Elements come from the values under the node when it has any (its
  // child nodes then stay unconsumed), else from its child nodes. The list
  // is replaced only when every element converted.
  error::Error setSliceValue(const Type& type, void* v, const Node& node) const {
    const Type& elemType = *type.Elem();
    const Temp list(type);
    bool hasValues = false;
    for (const Child& c : node.Nodes) {
      const auto* value = std::get_if<std::shared_ptr<Value>>(&c);
      if (value == nullptr) continue;
      hasValues = true;
      const Temp elem(elemType);
      if (error::Error err = setBasicValue(elemType, elem.get(), nullptr, (*value)->Value)) {
        return err;
      }
      type.PushBack(list.get(), elem.get());
    }
    if (!hasValues) {
      for (const Child& c : node.Nodes) {
        const auto* child = std::get_if<std::shared_ptr<Node>>(&c);
        if (child == nullptr) continue;
        const Temp elem(elemType);
        if (error::Error err = setValue(elemType, elem.get(), nullptr, *child)) return err;
        type.PushBack(list.get(), elem.get());
      }
    }
    type.Move(v, list.get());
    return nullptr;
  }

 private:
  std::shared_ptr<Node> root_;
};

}  // namespace

TimeSuffix getTimeSuffix(std::string_view text) {
  if (text.empty()) return {text, 1};
  std::int64_t m;
  switch (text.back()) {
    case 's': m = 1; break;
    case 'm': m = 60; break;
    case 'h': m = 3600; break;
    case 'd': m = 86400; break;
    case 'w': m = 604800; break;
    default: return {text, 1};
  }
  return {text.substr(0, text.size() - 1), m};
}

error::Error assignValues(const Type& type, void* output, const std::shared_ptr<Node>& root) {
  if (type.kind() != Kind::kStruct) {
    return fmt::Errorf("output variable must be a pointer to a structure");
  }
  if (error::Error err = Filler(root).setStructValue(*type.Fields(), output, *root)) return err;
  return root->checkUsage();
}

namespace detail {

error::Error unmarshal(const Input& input, const Type* type, void* output, Mode mode) {
  if (type == nullptr || output == nullptr) return fmt::Errorf("Invalid output parameter");
  if (mode.given && !mode.isBool) return fmt::Errorf("Invalid mode parameter");

  std::shared_ptr<Node> root;
  const Input::Variant& in = input.get();
  if (const auto* json = std::get_if<types::JsonValue>(&in)) {
    if (!json->is_object()) return fmt::Errorf("Invalid input parameter of type %T", *json);
    root = std::make_shared<Node>();
    if (error::Error err = setObjectNode(*root, *json)) {
      return fmt::Errorf("Cannot unmarshal JSON data: %w", err);
    }
  } else if (const auto* text = std::get_if<std::string_view>(&in)) {
    root = std::make_shared<Node>();
    if (error::Error err = parseConfig(*root, *text)) {
      return fmt::Errorf("Cannot read configuration: %w", err);
    }
  } else if (const auto* tree = std::get_if<std::shared_ptr<Node>>(&in)) {
    root = *tree;
    root->markUsed(false);
  } else {
    root = std::make_shared<Node>();
  }

  if (!mode.strict) root->markUsed(true);

  if (error::Error err = assignValues(*type, output, root)) {
    return fmt::Errorf("Cannot assign configuration: %w", err);
  }
  return nullptr;
}

}  // namespace detail
}  // namespace tarnwick::conf
