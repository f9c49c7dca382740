#pragma once
// ENGINE_ASSERT(condition, message): the engine's checks of the rules that are
// otherwise only comments (main thread only, nothing that changes the physics world
// from inside a Box2D callback, no frame run from inside a frame). Active in the
// debug and sanitizer builds (no NDEBUG): a broken rule prints where and why and
// aborts. Release builds check nothing and do not evaluate the condition.

namespace engine {

[[noreturn]] void AssertionFailed(const char* condition, const char* message, const char* file, int line);

}  // namespace engine

#ifdef NDEBUG
#define ENGINE_ASSERT(condition, message) ((void)0)
#else
#define ENGINE_ASSERT(condition, message) \
    ((condition) ? (void)0 : ::engine::AssertionFailed(#condition, (message), __FILE__, __LINE__))
#endif
