// Builds JSON values in the configuration tree's JSON form from the fuzz
// input, mostly well-formed with deviations (wrong member kinds, bad base64,
// odd lines), reads them into a tree and unmarshals them into a record with
// a field of every kind. Checks that a tree built from JSON writes back out
// to JSON that reads into the same tree.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conf/base64.h"
#include "conf/json_form.h"
#include "conf/unmarshal.h"
#include "types/json_value.h"

namespace tarnwick::fuzz {
namespace {

// Nested record used three ways by Rec: as a plain field (N), as list elements (LR) and as map
// values (MI), so its range-checked optional P is reached along each path.
struct Inner {
  std::string S;
  std::optional<int> P;
};
inline const conf::Record<Inner>& Describe(const Inner*) {
  static const conf::Record<Inner> r{{"S", &Inner::S, "optional"},
                                     {"P", &Inner::P, "optional,range=-5:5"}};
  return r;
}

// Holds one field of each kind the descriptions support; Kids makes the record contain lists of
// itself, which works because Describe names its return type.
struct Rec {
  bool B = false;
  int I = 0;
  std::int8_t I8 = 0;
  std::uint16_t U16 = 0;
  std::uint64_t U64 = 0;
  float F = 0;
  double D = 0;
  std::string S;
  std::shared_ptr<conf::Node> Any;
  std::map<std::string, int> M;
  std::map<std::int64_t, Inner> MI;
  std::unique_ptr<int> P;
  std::vector<int> L;
  std::vector<Inner> LR;
  Inner N;
  std::vector<Rec> Kids;
};
inline const conf::Record<Rec>& Describe(const Rec*) {
  // U16 is read under the name Port, D is the only field not marked optional and carries a
  // default, and U64 takes a range with an empty lower bound.
  static const conf::Record<Rec> r{
      {"B", &Rec::B, "optional"},
      {"I", &Rec::I, "optional,range=1:100"},
      {"I8", &Rec::I8, "optional"},
      {"U16", &Rec::U16, "optional,name=Port,range=1:65535"},
      {"U64", &Rec::U64, "optional,range=:-5"},
      {"F", &Rec::F, "optional"},
      {"D", &Rec::D, "default=2.5"},
      {"S", &Rec::S, "optional"},
      {"Any", &Rec::Any, "optional"},
      {"M", &Rec::M, "optional"},
      {"MI", &Rec::MI, "optional"},
      {"P", &Rec::P, "optional"},
      {"L", &Rec::L, "optional"},
      {"LR", &Rec::LR, "optional"},
      {"N", &Rec::N, "optional"},
      {"Kids", &Rec::Kids, "optional"},
  };
  return r;
}

using types::JsonValue;

// Node names: every field name, the Port alias, the duplicate "S", and names no field has ("x",
// "1m", the empty name, "true", "-3").
constexpr const char* kNames[] = {"B",   "I",  "I8", "Port", "U64",  "F",  "D", "S",
                                  "Any", "M",  "MI", "P",    "L",    "LR", "N", "Kids",
                                  "x",   "1m", "",   "S",    "true", "-3"};
// Option texts that are base64-encoded before use, chosen near or past the limits of the fields'
// types and ranges, such as 65535 for Port and the largest uint64.
constexpr const char* kValues[] = {
    "true",  "false", "5m",  "-1", "200", "1.5", "", "x", "nan", "1e39", "18446744073709551615",
    "65535", "0",     " 7 ", "3w"};

class Generator {
 public:
  explicit Generator(FuzzedDataProvider& in) : in_(in) {}

  // A value of any shape, for the places where the form is violated.
  JsonValue Any(int depth) {
    // Only with depth left may cases 4 and 5 nest a value, one level less each time, so Any(1)
    // nests at most once.
    switch (in_.ConsumeIntegralInRange(0, depth > 0 ? 5 : 3)) {
      case 0: return JsonValue();
      case 1: return JsonValue(in_.ConsumeBool());
      case 2: return JsonValue(in_.ConsumeFloatingPoint<double>());
      case 3: return JsonValue(in_.ConsumeRandomLengthString(16));
      case 4: return JsonValue(JsonValue::Array{Any(depth - 1)});
      default: return JsonValue(JsonValue::Object{{"Nodes", Any(depth - 1)}});
    }
  }

  JsonValue Line() {
    // One line in twenty is an arbitrary value; the rest run from -3 to 40, half of them with .5
    // added.
    if (in_.ConsumeProbability<float>() < 0.05f) return Any(1);
    return JsonValue(static_cast<double>(in_.ConsumeIntegralInRange(-3, 40)) +
                     (in_.ConsumeBool() ? 0.5 : 0));
  }

  JsonValue ValueObject() {
    JsonValue::Object o{{"Line", Line()}};
    const float p = in_.ConsumeProbability<float>();
    // About 5% of values are any shape, 10% raw text, 45% an encoded kValues entry, and the rest
    // encoded random bytes.
    if (p < 0.05f) {
      o.emplace("Value", Any(1));
    } else if (p < 0.15f) {
      o.emplace("Value", JsonValue(in_.ConsumeRandomLengthString(12)));  // often not base64
    } else {
      const std::string bytes =
          p < 0.6f ? std::string(in_.PickValueInArray(kValues)) : in_.ConsumeRandomLengthString(12);
      o.emplace("Value", JsonValue(conf::Base64Encode(bytes)));
    }
    return JsonValue(std::move(o));
  }

  JsonValue NodeObject(int depth) {
    JsonValue::Object o;
    // About 2% of nodes lack Line, 2% lack Name, and a tenth of the names present are arbitrary
    // values.
    if (in_.ConsumeProbability<float>() > 0.02f) o.emplace("Line", Line());
    if (in_.ConsumeProbability<float>() > 0.02f) {
      o.emplace("Name", in_.ConsumeProbability<float>() < 0.9f
                            ? JsonValue(in_.PickValueInArray(kNames))
                            : Any(1));
    }
    JsonValue::Array children;
    // Nodes at depth 0 get no children, which bounds the recursion; the loop also stops once the
    // input is used up.
    const int n = depth > 0 ? in_.ConsumeIntegralInRange(0, 4) : 0;
    for (int i = 0; i < n && in_.remaining_bytes() > 0; ++i) {
      const float p = in_.ConsumeProbability<float>();
      if (p < 0.03f) {
        children.push_back(Any(1));
      } else if (p < 0.5f) {
        children.push_back(ValueObject());
      } else {
        children.push_back(NodeObject(depth - 1));
      }
    }
    o.emplace("Nodes",
              in_.ConsumeProbability<float>() < 0.02f ? Any(1) : JsonValue(std::move(children)));
    return JsonValue(std::move(o));
  }

 private:
  FuzzedDataProvider& in_;
};

// Names, lines, values and shape, in order.
void Flatten(const conf::Node& n, std::string& out) {
  // Value texts are written with their length first, so a text holding '@', ',' or '}' cannot make
  // two different trees flatten alike.
  out += n.Name;
  out += '@';
  out += std::to_string(n.Line);
  out += '{';
  for (const conf::Child& c : n.Nodes) {
    if (const auto* node = std::get_if<std::shared_ptr<conf::Node>>(&c)) {
      Flatten(**node, out);
    } else {
      const conf::Value& v = *std::get<std::shared_ptr<conf::Value>>(c);
      out += std::to_string(v.Value.size()) + ':' + v.Value + '@' + std::to_string(v.Line);
    }
    out += ',';
  }
  out += '}';
}

}  // namespace
}  // namespace tarnwick::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick;
  FuzzedDataProvider in(data, size);
  fuzz::Generator gen(in);
  // Decides whether Unmarshal runs strictly for this input.
  const bool strict = in.ConsumeBool();
  const types::JsonValue json =
      in.ConsumeProbability<float>() < 0.03f ? gen.Any(2) : gen.NodeObject(6);

  conf::Node root;
  // A null error means the tree was built; only then is ToJSON expected to rebuild an identical
  // tree.
  if (!conf::setObjectNode(root, json)) {
    // Lines written back as numbers are exact within this range.
    std::string before, after;
    fuzz::Flatten(root, before);
    conf::Node back;
    if (conf::setObjectNode(back, conf::ToJSON(root))) std::abort();
    fuzz::Flatten(back, after);
    if (before != after) std::abort();
  }

  fuzz::Rec rec;
  (void)conf::Unmarshal(json, &rec, strict);
  // A generic holder filled with a named node must report a non-empty path.
  if (rec.Any && rec.Any->path().empty() && !rec.Any->Name.empty()) std::abort();
  return 0;
}
