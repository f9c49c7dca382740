#pragma once
// One object of the state dump (--dump-state), written through typed setters into
// the dump's JSON document (nlohmann's json, which stays in StateDump.cpp). A key set
// twice keeps the last value; Object(key) returns the object under key, making it
// when it is not there, so several writers can fill one object.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"

namespace engine {

class StateWriter {
public:
    // Written as its nine significant digits (as a float is printed to be read back
    // exactly); not a number or an infinity is null, JSON has neither.
    void Number(std::string_view key, double value);
    void Integer(std::string_view key, int64_t value);
    void Bool(std::string_view key, bool value);
    void String(std::string_view key, std::string_view value);
    void Null(std::string_view key);
    void Vector(std::string_view key, Vec2 value);  // [x, y], each as Number
    void Strings(std::string_view key, const std::vector<std::string>& values);
    void Bools(std::string_view key, const std::vector<bool>& values);
    [[nodiscard]] StateWriter Object(std::string_view key);

private:
    friend class Runtime;
    explicit StateWriter(void* node) : node(node) {}
    void* node;  // the nlohmann::json object written to
};

}  // namespace engine
