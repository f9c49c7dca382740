#pragma once
// The error a data file raises when it cannot be loaded. Its message names the file,
// the object and the field, e.g.
//   content/scenes/GameScene.json: object "Player": component PlayerController: field "Speed": expected a number, got string

#include <stdexcept>
#include <string>

namespace engine {

class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace engine
