// Lifecycle order, end-of-frame destruction, handles, finding and templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TestRuntime.h"
#include "engine/core/LoadError.h"
#include "engine/core/Registry.h"

using namespace engine;

namespace {

// Shared by the Recorders and the Spawner, in the order their hooks run, with entries such as
// "A:create". It outlives a single test, so SetUp empties it, which also drops what the previous
// test's runtime logged while it was torn down.
std::vector<std::string> journal;

// Logs every hook it receives, tagged with its object's name.
class Recorder final : public Component {
public:
    void OnCreate() override { Log("create"); }
    void OnEnable() override { Log("enable"); }
    void OnStart() override { Log("start"); }
    void OnPhysicsStep() override { if (logSteps) Log("step"); }
    void OnFrame() override { Log("frame"); }
    void OnDisable() override { Log("disable"); }
    void OnDestroy() override { Log("destroy"); }
    // Gates the step entries alone. Tests that compare or count destruction entries switch it off,
    // so physics steps don't appear in their expected journals.
    bool logSteps = true;

private:
    // The name is read at the moment of the hook, so the object must still have it during
    // OnDestroy.
    void Log(const char* hook) { journal.push_back(Object().Name() + ":" + hook); }
};

// Instantiates a child object with a Recorder during its first frame.
class Spawner final : public Component {
public:
    void OnFrame() override {
        // The flag limits the spawner to one child; without it the second RunFrame would make
        // another and the expected journal would no longer match.
        if (spawned) return;
        spawned = true;
        // Logged before the child is made, so the journal shows that the child's create and enable
        // ran inside this very call and not at some later point of the frame.
        journal.push_back("spawn");
        GetRuntime().CreateObject("Child").AddComponent<Recorder>();
    }
    bool spawned = false;
};

// Gives the tests below a fresh runtime and an empty journal. A test may reset the runtime itself
// to check what happens when it goes away.
class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        journal.clear();
        // The expected journals rely on this setup running one physics step in the RunFrame that
        // starts a component: a single "A:step" stands between "A:start" and "A:frame".
        runtime = enginetest::MakeRuntime(0.02);
    }
    std::unique_ptr<Runtime> runtime;
};

TEST_F(LifecycleTest, CreateEnableStartComeBeforeTheFirstStepAndFrame) {
    runtime->CreateObject("A").AddComponent<Recorder>();
    // Checked before any frame has run: create and enable happen inside AddComponent, while start
    // waits for RunFrame.
    EXPECT_EQ(journal, (std::vector<std::string>{"A:create", "A:enable"}));
    runtime->RunFrame();
    EXPECT_EQ(journal, (std::vector<std::string>{"A:create", "A:enable", "A:start", "A:step", "A:frame"}));
}

TEST_F(LifecycleTest, ObjectMadeDuringAFrameStartsBeforeItsFirstFrame) {
    runtime->CreateObject("S").AddComponent<Spawner>();
    // In the first frame the child gets no frame hook of its own, although it is made while frame
    // hooks are running. The second RunFrame brings its start, step and frame.
    runtime->RunFrame();
    runtime->RunFrame();
    // The child was created and enabled inside frame 1; it starts before its first
    // step and frame, in frame 2.
    EXPECT_EQ(journal, (std::vector<std::string>{"spawn", "Child:create", "Child:enable", "Child:start", "Child:step",
                                                 "Child:frame"}));
}

TEST_F(LifecycleTest, InactiveObjectIsCreatedOnlyWhenFirstActivated) {
    SceneObject& o = runtime->CreateObject("B");
    // Must come before AddComponent: on an active object the component would be created and
    // enabled at once, and the journal would not be empty after the first frame.
    o.SetActive(false);
    o.AddComponent<Recorder>();
    runtime->RunFrame();
    EXPECT_TRUE(journal.empty());
    o.SetActive(true);
    runtime->RunFrame();
    // Disabling takes effect without another RunFrame, and it logs no destroy because the object
    // still exists.
    o.SetActive(false);
    EXPECT_EQ(journal, (std::vector<std::string>{"B:create", "B:enable", "B:start", "B:step", "B:frame", "B:disable"}));
}

TEST_F(LifecycleTest, DestructionWaitsForTheEndOfTheFrameAndTakesChildrenFirst) {
    SceneObject& parent = runtime->CreateObject("P");
    parent.AddComponent<Recorder>().logSteps = false;
    SceneObject& child = runtime->CreateObject("C", &parent);
    child.AddComponent<Recorder>().logSteps = false;
    // A handle can be asked whether its object still exists. The references parent and child
    // can't, and must not be used once the frame below has destroyed their objects.
    ObjectHandle parentHandle = parent.GetHandle();
    runtime->RunFrame();
    // Drops the create, enable, start and first frame entries, so the final comparison covers just
    // what follows Destroy.
    journal.clear();

    parent.Destroy();
    EXPECT_TRUE(parentHandle) << "still there until the end of the frame";
    EXPECT_EQ(runtime->Find("C"), &child) << "destroyed objects can be found until the frame ends";
    runtime->RunFrame();
    EXPECT_FALSE(parentHandle);
    EXPECT_EQ(runtime->Find("C"), nullptr);
    // This frame still ran their per-frame hooks; then children went first.
    EXPECT_EQ(journal, (std::vector<std::string>{"P:frame", "C:frame", "C:disable", "C:destroy", "P:disable", "P:destroy"}));
}

// A child queued for destruction on the frame its parent is too (in either order, or by
// the runtime going away) has its hooks once and is freed once.
TEST_F(LifecycleTest, AChildDestroyedWithItsParentOnTheSameFrameGoesOnce) {
    // Both orders of the two Destroy calls must give the same result. The names are used again in
    // the second round, so the first round has to leave no object behind.
    for (bool childFirst : {true, false}) {
        SCOPED_TRACE(childFirst ? "child first" : "parent first");
        journal.clear();
        SceneObject& parent = runtime->CreateObject("P");
        parent.AddComponent<Recorder>().logSteps = false;
        SceneObject& child = runtime->CreateObject("C", &parent);
        child.AddComponent<Recorder>().logSteps = false;
        // The grandchild is never queued itself and goes because C goes. If C were taken down
        // twice, G's hooks could run twice as well, which is why G is counted too.
        runtime->CreateObject("G", &child).AddComponent<Recorder>().logSteps = false;
        runtime->RunFrame();
        journal.clear();
        if (childFirst) child.Destroy();
        parent.Destroy();
        if (!childFirst) child.Destroy();
        runtime->RunFrame();
        // This lookup also covers inactive objects, so a parent that was merely switched off would
        // be noticed.
        EXPECT_EQ(runtime->FindIncludingInactive("P"), nullptr);
        // Counts instead of comparing the whole journal, so this test is about "exactly once" and
        // leaves the order to the test above.
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "C:destroy"), 1);
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "G:destroy"), 1);
    }
    // Queued, then the runtime goes before the frame ends.
    SceneObject& parent = runtime->CreateObject("P");
    SceneObject& child = runtime->CreateObject("C", &parent);
    child.AddComponent<Recorder>();
    runtime->RunFrame();
    journal.clear();
    child.Destroy();
    // Takes the runtime down with C still in the queue. The references parent and child dangle
    // from here on, so just the journal is looked at afterwards.
    runtime.reset();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "C:destroy"), 1);
}

TEST_F(LifecycleTest, ComponentHandlesEmptyWhenTheirObjectIsDestroyed) {
    SceneObject& o = runtime->CreateObject("H");
    // Made from the address AddComponent returns a reference to, so this handle follows the
    // component and not the object that carries it.
    Handle<Recorder> handle(&o.AddComponent<Recorder>());
    ASSERT_TRUE(handle);
    o.Destroy();
    runtime->RunFrame();
    // Get gives null for a destroyed component instead of its old address, so callers can test the
    // result before using it.
    EXPECT_EQ(handle.Get(), nullptr);
    // A new object in the same slot does not revive the old handle.
    runtime->CreateObject("H2").AddComponent<Recorder>();
    EXPECT_EQ(handle.Get(), nullptr);
}

TEST_F(LifecycleTest, FindSkipsInactiveObjectsAndFindsByTagAndChildPath) {
    SceneObject& root = runtime->CreateObject("Canvas");
    SceneObject& holder = runtime->CreateObject("HealthHolder", &root);
    SceneObject& bar = runtime->CreateObject("HealthBar", &holder);
    bar.SetTag("Player");
    EXPECT_EQ(runtime->Find("HealthBar"), &bar);
    // The path given to FindChild starts below the object it is called on, so "Canvas" is left out
    // here, while FindPath on the next line starts with the root's own name.
    EXPECT_EQ(root.FindChild("HealthHolder/HealthBar"), &bar);
    EXPECT_EQ(runtime->FindPath("Canvas/HealthHolder/HealthBar"), &bar);
    EXPECT_EQ(runtime->FindWithTag("Player"), &bar);
    // Switches off the holder, not the bar. The bar's own flag is untouched, so the lookups that
    // now miss it must go by the state of its parents as well.
    holder.SetActive(false);
    EXPECT_EQ(runtime->Find("HealthBar"), nullptr);
    EXPECT_EQ(runtime->FindWithTag("Player"), nullptr);
    EXPECT_EQ(runtime->FindIncludingInactive("HealthBar"), &bar);
    EXPECT_EQ(root.FindChild("HealthHolder/HealthBar"), &bar) << "child lookup includes inactive objects";
}

TEST_F(LifecycleTest, TemplatesInstantiateWithCloneNamesAndTheirOwnActiveFlags) {
    SceneObject& a = runtime->Instantiate("Marker");
    // A second copy of the same template, to show that the two are separate objects.
    SceneObject& b = runtime->Instantiate("Marker");
    EXPECT_EQ(a.Name(), "Marker(Clone)");
    EXPECT_NE(&a, &b);
    SceneObject* inner = a.FindChild("Inner");
    // Stops the test here if the child is missing, since the next line would go through a null
    // pointer.
    ASSERT_NE(inner, nullptr);
    EXPECT_FALSE(inner->ActiveInHierarchy());
    // Instantiate returns a reference and has no way to say "nothing", so an unknown template is
    // reported by throwing.
    EXPECT_THROW(runtime->Instantiate("No/Such"), LoadError);
}

TEST_F(LifecycleTest, SceneLoadHappensAtTheStartOfTheNextFrameAndKeepsPersistentObjects) {
    // LoadSceneNow takes effect before it returns; LoadScene further down just asks for a load,
    // which the next RunFrame carries out.
    runtime->LoadSceneNow("Empty");
    SceneObject& keeper = runtime->CreateObject("Keeper");
    // This call is the one difference between Keeper and Temporary, so it alone explains why one
    // survives the load and the other doesn't.
    runtime->KeepAcrossLoads(keeper);
    runtime->CreateObject("Temporary");
    // Moved away from 1 on purpose, so the last check can tell a reset by the scene load from a
    // value that was never changed.
    runtime->GetTime().TimeScale = 0.0f;

    runtime->LoadScene("Falling");
    EXPECT_NE(runtime->Find("Temporary"), nullptr) << "the load waits for the next frame";
    runtime->RunFrame();
    EXPECT_EQ(runtime->Find("Temporary"), nullptr);
    // Compares addresses: the very same object must survive, not a new one with the same name, so
    // references to it stay usable across the load.
    EXPECT_EQ(runtime->Find("Keeper"), &keeper);
    EXPECT_NE(runtime->Find("Ball"), nullptr);
    EXPECT_EQ(runtime->SceneName(), "Falling");
    EXPECT_EQ(runtime->GetTime().TimeScale, 1.0f) << "every scene starts at normal speed";
}

TEST_F(LifecycleTest, BrokenSceneFileNamesTheFileTheObjectAndTheField) {
    try {
        runtime->LoadSceneNow("Broken");
        // FAIL records the failure and returns; it doesn't throw, so the handler below won't
        // mistake it for a load error.
        FAIL() << "a broken scene must not load";
    } catch (const LoadError& e) {
        // Four separate searches keep the exact wording and order of the message free, as long as
        // the file, the object, the component and the field are all named.
        std::string message = e.what();
        EXPECT_NE(message.find("Broken.json"), std::string::npos) << message;
        EXPECT_NE(message.find("\"Ball\""), std::string::npos) << message;
        EXPECT_NE(message.find("CircleCollider"), std::string::npos) << message;
        EXPECT_NE(message.find("\"Radius\""), std::string::npos) << message;
    }
}

TEST_F(LifecycleTest, MalformedFilesAreRefusedWithAReason) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // The place in a message depends on what could be read. An object whose name is the number 7
    // is given by index, "objects"[0]; a named one is object "A", and its child B is "A/B". For
    // numbers, 1e309 is too big for a double, while 1e39 fits a double and fails as a float, whose
    // limit is about 3.4e38.
    const Case cases[] = {
        {"{ \"version\": 1, \"objects\": [ { \"name\": \"A\", ", "not valid JSON"},
        {"{ \"objects\": [] }", "version"},
        {"{ \"version\": 1, \"objects\": [ { \"name\": \"A\", \"layer\": \"Sky\" } ] }", "unknown layer \"Sky\""},
        {"{ \"version\": 1, \"objects\": [ { \"name\": \"A\", \"tag\": \"Boss\" } ] }", "unknown tag \"Boss\""},
        {"{ \"version\": 1, \"objects\": [ { \"name\": \"A\", \"components\": [ { \"type\": \"Nope\" } ] } ] }", "unknown component type \"Nope\""},
        {"{ \"version\": 1, \"objects\": [ { \"name\": \"A\", \"components\": [ { \"type\": \"Body\", \"Mass\": 2 } ] } ] }", "unknown field \"Mass\""},
        {"{ \"version\": 1, \"objects\": [ { \"name\": \"A\", \"components\": [ { \"type\": \"Body\", \"Type\": \"floating\" } ] } ] }", "unknown name \"floating\""},
        {"{ \"version\": 1, \"objects\": [ { \"name\": \"A\", \"position\": [1] } ] }", "[x, y]"},
        {"{ \"version\": 1, \"objects\": [ { \"nom\": \"A\" } ] }", "\"name\""},
        // What the JSON library would have reported in its own words, or converted
        // without a defined result.
        {"{ \"version\": 1, \"objects\": [ { \"name\": \"A\", \"rotation\": 1e309 } ] }",
         "case.json: object \"A\": \"rotation\": expected a number within the range of a double (about 1.8e308), got 1e309"},
        {"{ \"version\": 1, \"objects\": [ { \"name\": \"A\", \"rotation\": 1e39 } ] }",
         "case.json: object \"A\": \"rotation\": expected a number within the range of a float"},
        {"{ \"version\": 1, \"objects\": [ { \"name\": 7 } ] }", "case.json: \"objects\"[0]: \"name\": expected a string, got 7"},
        {"{ \"version\": 1, \"objects\": [ { \"name\": \"A\", \"active\": 1 } ] }", "case.json: object \"A\": \"active\": expected true or false, got 1"},
        {"{ \"version\": 1e300, \"objects\": [] }", "case.json: \"version\": expected a whole number"},
        {"{ \"version\": 1, \"objects\": [ { \"name\": \"A\", \"children\": [ { \"name\": \"B\", \"components\": [ { \"type\": \"Body\", \"GravityScale\": 1e39 } ] } ] } ] }",
         "case.json: object \"A/B\": component Body: field \"GravityScale\": expected a number within the range of a float"},
        {"{ \"version\": 1, \"objects\": [ { \"name\": \"A\", \"components\": [ { \"type\": 3 } ] } ] }",
         "case.json: object \"A\": \"type\": expected a string, got 3"},
        {"{ \"version\": 1, \"objects\": [ { \"name\": \"A\", \"name\": \"B\" } ] }", "the key \"name\" is written twice"},
    };
    for (const Case& c : cases) {
        try {
            // Parsing is enough to bring out these faults; nothing is instantiated, so the
            // runtime's objects don't change from case to case.
            runtime->GetResources().ParseJson(c.text, "case.json");
            // Unlike FAIL, this doesn't leave the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const LoadError& e) {
            std::string message = e.what();
            EXPECT_NE(message.find("case.json"), std::string::npos) << message;
            EXPECT_NE(message.find(c.expected), std::string::npos) << "for " << c.text << "\ngot: " << message;
        }
    }
}

TEST_F(LifecycleTest, AReferenceToAMissingObjectFailsAtInstantiationAndLeavesNothingBehind) {
    // Field kinds are checked at parse time; where a reference points is known only
    // when the file is instantiated.
    struct Holder final : Component {
        ObjectHandle Target;
        // Ties the name used in the file to the member, which is how the text "Nowhere" reaches
        // Target.
        static void Describe(TypeBuilder<Holder>& t) { t.Field("Target", &Holder::Target); }
    };
    // The registry is global and nothing here takes the type out again, so the name should not
    // clash with a type registered by another test.
    Registry::Global().Register<Holder>("TestHolder");
    auto desc = runtime->GetResources().ParseJson(
        R"({ "version": 1, "objects": [ { "name": "A", "components": [ { "type": "TestHolder", "Target": "Nowhere" } ] } ] })",
        "refs.json");
    // Taken after parsing and right before instantiation. Comparing with this count, not with
    // zero, lets other objects exist already.
    size_t before = ObjectTable::LiveCount();
    try {
        runtime->InstantiateDesc(*desc, nullptr, false);
        FAIL();
    } catch (const LoadError& e) {
        EXPECT_NE(std::string(e.what()).find("no object at path \"Nowhere\""), std::string::npos) << e.what();
    }
    // Holds only if whatever was built before the reference failed has been taken down again.
    EXPECT_EQ(ObjectTable::LiveCount(), before);
    EXPECT_EQ(runtime->Find("A"), nullptr);
}

}  // namespace

TEST(ProjectFile, AMissingOrBrokenProjectFileIsAnErrorNamingIt) {
    // The process id keeps test processes running at the same time out of each other's directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("project_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "project.json";
    // Writes the given text as the project file, loads it and returns the error's message. A null
    // pointer means there is to be no file at all, which differs from an empty one.
    auto errorOf = [&](const std::string* text) -> std::string {
        // Clears what the previous call wrote; without it the null case could load an older file.
        std::filesystem::remove(file);
        // The stream is a temporary, so it is closed and flushed at the end of this statement,
        // before Load reads the file.
        if (text) std::ofstream(file) << *text;
        try {
            (void)ProjectSettings::Load(file);
        } catch (const LoadError& e) {
            return e.what();
        }
        return "(no error)";
    };
    EXPECT_EQ(errorOf(nullptr).find(file.string() + ": no such file"), 0u) << errorOf(nullptr);
    const std::pair<std::string, std::string> cases[] = {
        {R"({"version": 1, "layers": ["Default", 1]})", "\"layers\"[1]: expected a string, got 1"},
        {R"({"version": 1, "physics": {"gravity": [0, 1e309]}})", "\"physics\": \"gravity\"[1]: expected a number within the range of a double"},
        // A step this short would run millions of steps a frame.
        {R"({"version": 1, "physics": {"fixedDeltaTime": 1e-30}})", "\"physics\": \"fixedDeltaTime\": expected a number from 0.001 to 1"},
        {R"({"version": 1, "physics": {"velocityIterations": 5e77}})", "\"physics\": \"velocityIterations\": expected a whole number from 1 to 100"},
        {R"({"version": 1, "tags": "Player"})", "\"tags\": expected a list, got the string \"Player\""},
    };
    for (const auto& [text, expected] : cases) {
        const std::string error = errorOf(&text);
        // The message has to start with the full path, directly followed by the place, for example
        // "layers"[1] for the second entry of that list.
        EXPECT_EQ(error.find(file.string() + ": " + expected), 0u) << error;
    }
    std::filesystem::remove_all(dir);
}
