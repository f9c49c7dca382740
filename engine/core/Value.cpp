/*
 * Names what a Value holds by variant index; case numbers follow the alternatives' declaration
 * order.
 */
#include "engine/core/Value.h"

namespace engine {

const char* Value::KindName() const {
    switch (data.index()) {
        case 1: return "bool";
        case 2: return "number";
        case 3: return "string";
        case 4: return "list";
        default: return "null";
    }
}

}  // namespace engine
