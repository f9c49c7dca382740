// Objects a scene takes from templates: what they are made of, what their references
// point at, and the errors of a missing or broken template.
#include <gtest/gtest.h>

#include <string>

#include "TestRuntime.h"
#include "engine/core/LoadError.h"
#include "engine/core/Registry.h"

using namespace engine;

namespace {

// Points at two objects: one inside its template, one the template does not hold.
struct Wiring final : Component {
    ObjectHandle Cone;
    ObjectHandle Stage;
    // These names are the keys the JSON uses, and they come back in error texts such as field
    // "Cone".
    static void Describe(TypeBuilder<Wiring>& t) {
        t.Field("Cone", &Wiring::Cone);
        t.Field("Stage", &Wiring::Stage);
    }
};

class SceneTemplateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The registered name, not the C++ type name, is what templates and error messages use. It
        // has to be known before any content naming it is loaded.
        Registry::Global().Register<Wiring>("TestWiring");
        runtime = enginetest::MakeRuntime();
    }
    // Turns the outcome of a parse into text. The marker for success matches none of the expected
    // fragments, so a scene that loads by mistake fails its case with a readable message. Only
    // LoadError is caught; another exception fails the test by itself.
    std::string ErrorOf(const std::string& sceneText) {
        try {
            runtime->GetResources().ParseJson(sceneText, "case.json");
        } catch (const LoadError& e) { return e.what(); }
        return "(loaded)";
    }
    std::unique_ptr<Runtime> runtime;
};

TEST_F(SceneTemplateTest, AnObjectFromATemplateIsThatTemplatesObjectsUnderTheSceneNameAndSettings) {
    runtime->LoadSceneNow("Templated");
    SceneObject* speaker = runtime->FindPath("Speaker");
    SceneObject* left = runtime->FindPath("Left");
    SceneObject* quiet = runtime->FindIncludingInactive("Quiet");
    ASSERT_NE(speaker, nullptr) << "without a name of its own it keeps the template's, with no (Clone)";
    ASSERT_NE(left, nullptr);
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(speaker->Position(), Vec2(1, 2)) << "the template's placement";
    EXPECT_EQ(left->Position(), Vec2(-3, 0)) << "the scene's placement";
    EXPECT_TRUE(left->CompareTag("Player"));
    EXPECT_FALSE(quiet->ActiveSelf());
    EXPECT_NE(left->FindChild("Cone"), nullptr);
    // The roots are Speaker, Left, Quiet, Rack and Stage. Cones and the rack's two speakers are
    // children and do not count.
    EXPECT_EQ(runtime->SceneRoots().size(), 5u);
}

TEST_F(SceneTemplateTest, ReferencesInsideATemplatePointIntoTheirOwnCopy) {
    runtime->LoadSceneNow("Templated");
    SceneObject* stage = runtime->FindPath("Stage");
    // "Speaker/Cone" in the template: each copy's own cone, whatever the copy is called.
    for (const char* path : {"Speaker", "Left", "Quiet", "Rack/Top", "Rack/Bottom"}) {
        SceneObject* copy = runtime->FindPath(path);
        ASSERT_NE(copy, nullptr) << path;
        const Wiring* wiring = copy->GetComponent<Wiring>();
        ASSERT_NE(wiring, nullptr) << path;
        // Compares the objects themselves, not their names: every copy has a child called Cone, so
        // a handle into a neighbouring copy would look right by name alone.
        EXPECT_EQ(wiring->Cone.Get(), copy->FindChild("Cone")) << path;
        // The opposite of Cone: all five copies share the one Stage of the scene.
        EXPECT_EQ(wiring->Stage.Get(), stage) << path << ": what the template does not hold is found in the scene";
    }
}

TEST_F(SceneTemplateTest, AMissingOrBrokenTemplateNamesTheSceneTheObjectAndTheTemplate) {
    struct Case {
        const char* scene;
        // Fragments that must all occur somewhere in the message. Where a case has two, the text
        // between them, such as the path leading to Broken.json, is left unchecked.
        std::vector<std::string> expected;
    };
    // An object without a name is reported under its template path, as in "A/Kit/Broken". When the
    // template value itself is not a string, the message falls back on the position in the list,
    // "objects"[0].
    const Case cases[] = {
        {R"({ "version": 1, "objects": [ { "name": "Ghost", "template": "Kit/Nowhere" } ] })",
         {"case.json: object \"Ghost\": template \"Kit/Nowhere\": no template at resource path \"Kit/Nowhere\""}},
        {R"({ "version": 1, "objects": [ { "name": "A", "children": [ { "template": "Kit/Broken" } ] } ] })",
         {"case.json: object \"A/Kit/Broken\": template \"Kit/Broken\": ",
          "Broken.json: object \"Broken\": component CircleCollider: field \"Radius\""}},
        {R"({ "version": 1, "objects": [ { "template": "Kit/Loop" } ] })",
         {"case.json: object \"Kit/Loop\": template \"Kit/Loop\": ",
          "made from itself (\"Kit/Loop\" -> \"Kit/Loop\")"}},
        {R"({ "version": 1, "objects": [ { "name": "A", "template": "Kit/Speaker", "components": [] } ] })",
         {"case.json: object \"A\": \"components\": an object made from a template takes its components and children "
          "from the template"}},
        {R"({ "version": 1, "objects": [ { "name": "A", "template": "Kit/Speaker", "children": [] } ] })",
         {"case.json: object \"A\": \"children\": an object made from a template"}},
        {R"({ "version": 1, "objects": [ { "name": "A", "template": 7 } ] })",
         {"case.json: \"objects\"[0]: \"template\": expected a string, got 7"}},
        {R"({ "version": 1, "objects": [ { "name": "", "template": "Kit/Speaker" } ] })",
         {"an object's name is not empty"}},
        {R"({ "version": 1, "objects": [ { "name": "A", "template": "Kit/Speaker", "layer": "Sky" } ] })",
         {"case.json: object \"A\": \"layer\": unknown layer \"Sky\""}},
    };
    for (const Case& c : cases) {
        const std::string error = ErrorOf(c.scene);
        for (const std::string& part : c.expected)
            EXPECT_NE(error.find(part), std::string::npos) << c.scene << "\ngot: " << error;
    }
    // The template that failed is not kept as if it had loaded: asking again fails again.
    EXPECT_NE(ErrorOf(cases[2].scene).find("made from itself"), std::string::npos);
}

TEST_F(SceneTemplateTest, AReferenceATemplateCannotResolveNamesTheSceneTheObjectAndTheTemplate) {
    // Parsing succeeds although the reference leads nowhere: paths are resolved only when the
    // objects are made. It stands outside the try block, so an error thrown this early would fail
    // the test instead of being taken for the expected one.
    auto desc = runtime->GetResources().ParseJson(
        R"({ "version": 1, "objects": [ { "name": "Left", "template": "Kit/Dangling" }, { "name": "Stage" } ] })",
        "case.json");
    try {
        runtime->InstantiateDesc(*desc, nullptr, false);
        FAIL() << "a reference to nothing must not instantiate";
    } catch (const LoadError& e) {
        // The whole message is compared. The object appears under its name in the scene,
        // "Left/Arm", while the unresolved path stays as the template wrote it, starting with the
        // template's own root "Dangling".
        EXPECT_EQ(std::string(e.what()),
                  "case.json: object \"Left/Arm\" (template \"Kit/Dangling\"): component TestWiring: "
                  "field \"Cone\": no object at path \"Dangling/Missing\"");
    }
    EXPECT_EQ(runtime->FindPath("Left"), nullptr) << "nothing of it reached the scene";
}

TEST_F(SceneTemplateTest, ASceneWithAMissingTemplateDoesNotLoadAndLeavesTheCurrentScene) {
    // A good scene is loaded first so that there is something to lose when the next load fails.
    runtime->LoadSceneNow("Templated");
    try {
        runtime->LoadSceneNow("MissingTemplate");
        FAIL() << "a scene with a missing template must not load";
    } catch (const LoadError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("MissingTemplate.json"), std::string::npos) << message;
        EXPECT_NE(message.find("object \"Ghost\""), std::string::npos) << message;
        EXPECT_NE(message.find("\"Kit/Nowhere\""), std::string::npos) << message;
    }
    // Name, old objects and new objects are checked apart, since a load that failed halfway could
    // leave any one of them changed.
    EXPECT_EQ(runtime->SceneName(), "Templated");
    EXPECT_NE(runtime->FindPath("Left"), nullptr);
    EXPECT_EQ(runtime->FindPath("Ghost"), nullptr);
}

}  // namespace
