#pragma once
// A data value read from a scene, template or map file before it is applied to a
// component field: null, bool, number, string or a list of values. Keeps the JSON
// library out of every header that describes components.

#include <string>
#include <variant>
#include <vector>

namespace engine {

struct Value;
using ValueList = std::vector<Value>;

struct Value {
    std::variant<std::monostate, bool, double, std::string, ValueList> data;

    Value() = default;
    Value(bool b) : data(b) {}
    Value(double d) : data(d) {}
    Value(int i) : data(static_cast<double>(i)) {}
    Value(std::string s) : data(std::move(s)) {}
    Value(const char* s) : data(std::string(s)) {}
    Value(ValueList l) : data(std::move(l)) {}

    [[nodiscard]] bool IsNull() const { return data.index() == 0; }
    [[nodiscard]] const bool* AsBool() const { return std::get_if<bool>(&data); }
    [[nodiscard]] const double* AsNumber() const { return std::get_if<double>(&data); }
    [[nodiscard]] const std::string* AsString() const { return std::get_if<std::string>(&data); }
    [[nodiscard]] const ValueList* AsList() const { return std::get_if<ValueList>(&data); }
    // "bool", "number", "string", "list" or "null", for error messages.
    [[nodiscard]] const char* KindName() const;
};

}  // namespace engine
