// See json_shape.h.
#include "cli/support/json_shape.h"

#include <regex>

namespace talvorin::testing {

namespace {

using nlohmann::json;

auto type_name(const json& value) -> std::string {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "boolean";
  if (value.is_number_integer()) return "integer";
  if (value.is_number()) return "number";
  if (value.is_string()) return "string";
  if (value.is_array()) return "array";
  return "object";
}

class Checker {
 public:
  explicit Checker(const json& root) : root_(root) {}

  void check(const json& value, const json& schema, const std::string& where) {
    if (schema.contains("$ref")) {
      const std::string ref = schema["$ref"];
      check(value, root_.at(json::json_pointer(ref.substr(1))), where);
      return;
    }
    if (schema.contains("enum") && std::find(schema["enum"].begin(), schema["enum"].end(), value) == schema["enum"].end()) {
      fail(where, "not one of " + schema["enum"].dump());
    }
    if (schema.contains("type")) {
      const json types = schema["type"].is_array() ? schema["type"] : json::array({schema["type"]});
      if (std::find(types.begin(), types.end(), type_name(value)) == types.end()) {
        fail(where, "is " + type_name(value) + ", not " + types.dump());
        return;
      }
    }
    if (value.is_string() && schema.contains("pattern") &&
        !std::regex_search(value.get<std::string>(), std::regex(schema["pattern"].get<std::string>()))) {
      fail(where, value.dump() + " does not match " + schema["pattern"].get<std::string>());
    }
    if (value.is_object()) check_object(value, schema, where);
    if (value.is_array() && schema.contains("items")) {
      for (std::size_t i = 0; i < value.size(); ++i) check(value[i], schema["items"], where + "/" + std::to_string(i));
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

  void fail(const std::string& where, const std::string& what) { errors.push_back(where + ": " + what); }

  const json& root_;
};

}  // namespace

auto shape_errors(const nlohmann::json& document, const nlohmann::json& schema) -> std::vector<std::string> {
  Checker checker(schema);
  checker.check(document, schema, "");
  return checker.errors;
}

}  // namespace talvorin::testing
