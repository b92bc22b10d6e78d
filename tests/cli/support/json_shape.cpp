// See json_shape.h.
#include "cli/support/json_shape.h"

#include <algorithm>
#include <string_view>

namespace talvorin::testing {

namespace {

using nlohmann::json;

// Walks a JSON value and a schema side by side and collects a message for each disagreement found,
// so one run can report several. shape_errors builds a Checker on the root schema and starts it at
// the document's root. check tests one value against one schema node, and recurses through "$ref",
// array items and, by way of check_object, object members. The path in `where` grows with that
// descent and prefixes each message.
auto type_name(const json& value) -> std::string {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "boolean";
  // Must come before is_number, which is also true of integers.
  if (value.is_number_integer()) return "integer";
  if (value.is_number()) return "number";
  if (value.is_string()) return "string";
  if (value.is_array()) return "array";
  return "object";
}

// Whether `c` is in a bracket class's contents such as "0-9" or "+-".
auto in_class(std::string_view members, char c) -> bool {
  for (std::size_t i = 0; i < members.size(); ++i) {
    // A range needs a character on both sides of the '-'. "0-9" is a range; in "+-" nothing
    // follows the '-', so it is compared as a literal.
    if (i + 2 < members.size() && members[i + 1] == '-') {
      if (c >= members[i] && c <= members[i + 2]) return true;
      i += 2;
    } else if (c == members[i]) {
      return true;
    }
  }
  return false;
}

// The anchored patterns the shape uses: literal characters and bracket
// classes, each optionally repeated {n} times. (std::regex is avoided: g++ 12
// warns falsely inside it under the sanitizers.)
auto pattern_matches(std::string_view pattern, std::string_view text) -> bool {
  if (pattern.starts_with('^')) pattern.remove_prefix(1);
  if (pattern.ends_with('$')) pattern.remove_suffix(1);
  std::size_t at = 0;
  while (!pattern.empty()) {
    std::string_view members;
    if (pattern.front() == '[') {
      const std::size_t close = pattern.find(']');
      members = pattern.substr(1, close - 1);
      pattern.remove_prefix(close + 1);
    } else {
      members = pattern.substr(0, 1);
      pattern.remove_prefix(1);
    }
    // "[0-9]{4}" gives members "0-9" and count 4; without a {n} the element matches exactly once.
    std::size_t count = 1;
    if (pattern.starts_with('{')) {
      const std::size_t close = pattern.find('}');
      count = std::stoul(std::string(pattern.substr(1, close - 1)));
      pattern.remove_prefix(close + 1);
    }
    for (std::size_t i = 0; i < count; ++i, ++at) {
      // The end is tested first, so text[at] is not read beyond the text.
      if (at == text.size() || !in_class(members, text[at])) return false;
    }
  }
  // Text left over is a mismatch: "[0-9]{2}" stops at 2 in "123", whose size is 3.
  return at == text.size();
}

class Checker {
 public:
  explicit Checker(const json& root) : root_(root) {}

  void check(const json& value, const json& schema, const std::string& where) {
    if (schema.contains("$ref")) {
      const std::string ref = schema["$ref"];
      // Dropping the '#' leaves a JSON pointer, resolved from the root schema and not from the
      // node at hand. Keywords beside the "$ref" are not looked at.
      check(value, root_.at(json::json_pointer(ref.substr(1))), where);
      return;
    }
    if (schema.contains("enum") &&
        std::find(schema["enum"].begin(), schema["enum"].end(), value) == schema["enum"].end()) {
      fail(where, "not one of " + schema["enum"].dump());
    }
    if (schema.contains("type")) {
      // A single type becomes a list of one, so both forms share the search below.
      const json types = schema["type"].is_array() ? schema["type"] : json::array({schema["type"]});
      if (std::find(types.begin(), types.end(), type_name(value)) == types.end()) {
        fail(where, "is " + type_name(value) + ", not " + types.dump());
        // With the wrong type, the remaining keywords are skipped.
        return;
      }
    }
    if (value.is_string() && schema.contains("pattern") &&
        !pattern_matches(schema["pattern"].get<std::string>(), value.get<std::string>())) {
      fail(where, value.dump() + " does not match " + schema["pattern"].get<std::string>());
    }
    if (value.is_object()) check_object(value, schema, where);
    if (value.is_array() && schema.contains("items")) {
      for (std::size_t i = 0; i < value.size(); ++i)
        check(value[i], schema["items"], where + "/" + std::to_string(i));
    }
  }

  std::vector<std::string> errors;

 private:
  void check_object(const json& value, const json& schema, const std::string& where) {
    for (const auto& key : schema.value("required", json::array())) {
      if (!value.contains(key.get<std::string>())) fail(where, "lacks " + key.get<std::string>());
    }
    const json properties = schema.value("properties", json::object());
    for (const auto& [key, member] : value.items()) {
      if (properties.contains(key)) {
        check(member, properties[key], where + "/" + key);
      } else if (schema.value("additionalProperties", true) == false) {
        fail(where, "has " + key + ", which the shape does not name");
      }
    }
  }

  void fail(const std::string& where, const std::string& what) {
    errors.push_back(where + ": " + what);
  }

  // Held by reference: the schema must outlive the Checker.
  const json& root_;
};

}  // namespace

auto shape_errors(const nlohmann::json& document, const nlohmann::json& schema)
    -> std::vector<std::string> {
  Checker checker(schema);
  // The root's path is empty, so a fault there begins with ": ".
  checker.check(document, schema, "");
  return checker.errors;
}

}  // namespace talvorin::testing
