#include "story/StoryManager.h"

namespace slingcell {

bool StoryManager::IsEndingCredit = false;
bool StoryManager::IsEndedCredit = false;
bool StoryManager::IsTrueEnding = false;

}  // namespace slingcell
