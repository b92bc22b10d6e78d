// Checks a JSON document against the subset of JSON Schema that the report's
// documented shape uses: type (one or a list), enum, pattern, required,
// properties, additionalProperties: false, items and local "$ref"s.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace talvorin::testing {

// Every place where `document` breaks `schema`, as "<JSON pointer>: <what>".
auto shape_errors(const nlohmann::json& document, const nlohmann::json& schema)
    -> std::vector<std::string>;

}  // namespace talvorin::testing
