#pragma once
// A small JSON reader for the conformance data files. Strings come back as
// UTF-8; lone surrogate escapes (which the URL data uses on purpose) are
// encoded as three-byte sequences so that no case is silently dropped; such
// strings are flagged so tests can tell them apart.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vellumry::testing {

struct JsonValue {
  using Array = std::vector<JsonValue>;
  using Object = std::vector<std::pair<std::string, JsonValue>>;  // source order kept
  std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<Array>, std::shared_ptr<Object>> value;
  bool has_lone_surrogate = false;  // for strings

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(value); }
  bool is_bool() const { return std::holds_alternative<bool>(value); }
  bool is_number() const { return std::holds_alternative<double>(value); }
  bool is_string() const { return std::holds_alternative<std::string>(value); }
  bool is_array() const { return std::holds_alternative<std::shared_ptr<Array>>(value); }
  bool is_object() const { return std::holds_alternative<std::shared_ptr<Object>>(value); }
  bool as_bool() const { return std::get<bool>(value); }
  double as_number() const { return std::get<double>(value); }
  const std::string& as_string() const { return std::get<std::string>(value); }
  const Array& as_array() const { return *std::get<std::shared_ptr<Array>>(value); }
  const Object& as_object() const { return *std::get<std::shared_ptr<Object>>(value); }
  // Member lookup; nullptr when absent or not an object.
  const JsonValue* find(std::string_view key) const;
};

// Throws std::runtime_error on malformed JSON.
JsonValue parse_json(std::string_view text);

}  // namespace vellumry::testing
