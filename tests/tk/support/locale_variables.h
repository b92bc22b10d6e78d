// The locale variables LC_ALL, LC_CTYPE and LANG set for a test, and Tcl's
// system encoding chosen from them as at start-up; both put back afterwards.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "tk/file_name_encoding.h"

namespace talvorin::testing {

// Sets the named variables and unsets the others, for the life of the object.
class LocaleVariables {
 public:
  explicit LocaleVariables(const std::map<std::string, std::string>& values) {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
      const auto it = values.find(name);
      if (it == values.end()) {
        ::unsetenv(name);
      } else {
        ::setenv(name, it->second.c_str(), 1);
      }
    }
    tk::choose_file_name_encoding();
  }
  ~LocaleVariables() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    tk::choose_file_name_encoding();
  }
  LocaleVariables(const LocaleVariables&) = delete;
  auto operator=(const LocaleVariables&) -> LocaleVariables& = delete;

 private:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace talvorin::testing
