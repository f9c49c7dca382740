/*
 * Builds the whole script in one string and logs it with a single call, so the stages stay
 * together in the log.
 */
#include "frontend/FullStory.h"

#include <optional>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/platform/PlatformServices.h"

namespace slingcell {

void FullStory::OnEnable() {
    const engine::Localization& phrases = engine::PlatformServices::Of(GetRuntime()).Phrases();
    std::string script;
    for (int i = MIN; i <= MAX; ++i) {
        const std::string number = std::to_string(i);
        script += "<Stage " + number + ">\n\n";
        // A stage without a phrase still gets its heading, so a gap in the numbering of the
        // phrases can be seen.
        script += phrases.Find("Story" + number).value_or("");
        script += "\n\n";
        if (i == MAX) break;  // MAX may be the largest int
    }
    engine::LogError(script);
}

void FullStory::Describe(engine::TypeBuilder<FullStory>& t) {
    t.Field("MIN", &FullStory::MIN);
    t.Field("MAX", &FullStory::MAX);
}

}  // namespace slingcell
