#include "agent/private_options.h"

#include <charconv>
#include <string_view>
#include <variant>

#include "agent/read_file.h"
#include "conf/include.h"
#include "conf/json_form.h"
#include "conf/parser.h"
#include "conf/unmarshal.h"

namespace tarnwick::host {
namespace {

void removeChildNodes(conf::Node& node, std::string_view name) {
  std::erase_if(node.Nodes, [name](const conf::Child& c) {
    const auto* n = std::get_if<std::shared_ptr<conf::Node>>(&c);
    return n != nullptr && (*n)->Name == name;
  });
}

// Gives the option `o.name` (dotted) the single value `o.value`, at line 0.
void applyOverride(conf::Node& root, const Override& o) {
  // Find the option's node, if the file wrote it, and drop its values.
  conf::Node* node = &root;
  std::string_view rest = o.name;
  while (node != nullptr) {
    const std::size_t dot = rest.find('.');
    std::shared_ptr<conf::Node> next = node->get(rest.substr(0, dot));
    node = next.get();
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (node != nullptr) {
    std::erase_if(node->Nodes, [](const conf::Child& c) {
      return std::holds_alternative<std::shared_ptr<conf::Value>>(c);
    });
    // Messages about the option then point at the command line, not at
    // the file's line whose value is gone.
    node->Line = 0;
  }
  root.add(o.name, o.value, 0);
}

// The last value written for the node `name` of `parent`; null when it has
// none (only deeper entries, such as Timeout.<name>, or no node at all).
const conf::Value* lastValue(const conf::Node& parent, std::string_view name) {
  const std::shared_ptr<conf::Node> node = parent.get(name);
  if (!node) return nullptr;
  const conf::Value* last = nullptr;
  for (const conf::Child& c : node->Nodes) {
    if (const auto* v = std::get_if<std::shared_ptr<conf::Value>>(&c)) last = v->get();
  }
  return last;
}

// Reads the agent's Timeout line of the tree `top`, if there is one, into
// `out`; the error, or empty.
std::string readAgentTimeout(const conf::Node& top, std::optional<std::int64_t>& out) {
  const conf::Value* last = lastValue(top, "Timeout");
  if (last == nullptr) return {};
  std::int64_t seconds = 0;
  const std::string& text = last->Value;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (ec != std::errc() || ptr != text.data() + text.size() || seconds < 0) {
    return "the agent's Timeout at line " + std::to_string(last->Line) +
           " wants a whole number of seconds, got \"" + text + "\"";
  }
  out = seconds;
  return {};
}

}  // namespace

types::JsonValue PrivateOptions::JSON() const {
  if (!root) return {};
  return conf::ToJSON(*root);
}

PrivateOptions LoadPrivateOptions(const std::optional<std::string>& configPath,
                                  std::span<const Override> overrides) {
  PrivateOptions r;
  if (configPath) {
    FileText f = ReadWholeFile(*configPath);
    if (f.err) {
      r.error = "cannot read configuration file " + *configPath + ": " + f.err->Error();
      return r;
    }
    auto top = std::make_shared<conf::Node>();
    conf::SetConfigPath(*configPath);
    if (error::Error err = conf::parseConfig(*top, f.text)) {
      r.error = "cannot read configuration file " + *configPath + ": " + err->Error();
      return r;
    }
    if (std::string error = readAgentTimeout(*top, r.agentTimeout); !error.empty()) {
      r.error = "cannot read configuration file " + *configPath + ": " + error;
      return r;
    }
    if (std::shared_ptr<conf::Node> plugins = top->get("Plugins")) {
      if (std::shared_ptr<conf::Node> mine = plugins->get(kPluginName)) {
        // The node shares the ownership of the whole tree it hangs in.
        r.root = std::shared_ptr<conf::Node>(top, mine.get());
      }
    }
  }
  if (!overrides.empty() && !r.root) {
    r.root = std::make_shared<conf::Node>();
    r.root->Name = kPluginName;
  }
  for (const Override& o : overrides) applyOverride(*r.root, o);
  // The agent reads its System.* entries itself and does not forward them.
  if (r.root) {
    if (std::shared_ptr<conf::Node> system = r.root->get("System")) {
      const conf::Value* path = lastValue(*system, "Path");
      if (path != nullptr && !path->Value.empty()) r.systemPath = path->Value;
    }
    removeChildNodes(*r.root, "System");
  }
  return r;
}

tarnwick::Options ReadPluginOptions(const PrivateOptions& options) {
  tarnwick::Options t;
  if (!options.root) return t;
  // Lenient, as the plugin's Configure: options that Validate would refuse
  // are applied all the same.
  (void)conf::Unmarshal(options.JSON(), &t, false);
  return t;
}

}  // namespace tarnwick::host
