// A service kept across scene loads: one instance, and what a later copy does with itself.
#include <gtest/gtest.h>

#include "TestRuntime.h"
#include "engine/core/Registry.h"
#include "engine/core/SingleInstance.h"

using namespace engine;

namespace {

struct Counts {
    int created = 0;
    int destroyed = 0;
};

// Counts its own set-up and teardown; Policy says what a later copy does with itself.
template <Duplicate Policy>
class Service final : public SingleInstance<Service<Policy>, Policy> {
public:
    static inline Counts counts;
    static void Describe(TypeBuilder<Service>&) {}

protected:
    void OnInstanceCreate() override { ++counts.created; }
    void OnInstanceDestroy() override { ++counts.destroyed; }
};
// A copy made while one is live is only disabled (its object stays in the scene).
using QuietService = Service<Duplicate::DisableComponent>;
// A copy made while one is live destroys its whole object.
using GoneService = Service<Duplicate::DestroyObject>;

int CountNamed(Runtime& runtime, const std::string& name) {
    int count = 0;
    runtime.ForEachObject([&](SceneObject& o) { count += o.Name() == name && !o.IsDestroying(); });
    return count;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Registry::Global().Register<QuietService>("TestQuietService");
        Registry::Global().Register<GoneService>("TestGoneService");
        QuietService::counts = {};
        GoneService::counts = {};
        runtime = enginetest::MakeRuntime();
        runtime->LoadSceneNow("Services");
        runtime->RunFrame();
    }
    std::unique_ptr<Runtime> runtime;
};

TEST_F(SingleInstanceTest, TheFirstCopyIsTheInstanceAndOutlivesSceneLoads) {
    QuietService* quiet = QuietService::Instance();
    GoneService* gone = GoneService::Instance();
    ASSERT_NE(quiet, nullptr);
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(quiet->IsInstance());
    EXPECT_TRUE(quiet->Object().IsPersistent());
    EXPECT_TRUE(quiet->Object().FindChild("Player")->IsPersistent()) << "what lies under it goes with it";
    EXPECT_TRUE(gone->Object().IsPersistent());

    runtime->LoadScene("Empty");
    runtime->RunFrame();
    EXPECT_EQ(QuietService::Instance(), quiet);
    EXPECT_EQ(GoneService::Instance(), gone);
    EXPECT_EQ(runtime->Find("Level"), nullptr) << "the rest of the scene went";
    EXPECT_EQ(QuietService::counts.created, 1);
    EXPECT_EQ(GoneService::counts.created, 1);
}

TEST_F(SingleInstanceTest, ACopyFromTheSceneLoadedAgainTakesItselfOutAsItsServiceChose) {
    QuietService* quiet = QuietService::Instance();
    GoneService* gone = GoneService::Instance();
    runtime->LoadScene("Services");
    runtime->RunFrame();

    EXPECT_EQ(QuietService::Instance(), quiet);
    EXPECT_EQ(GoneService::Instance(), gone);
    EXPECT_EQ(QuietService::counts.created, 1) << "the copy set nothing up";
    EXPECT_EQ(GoneService::counts.created, 1);

    // The disabled copy stays in the scene, idle, with what is under it.
    ASSERT_EQ(CountNamed(*runtime, "Quiet"), 2);
    SceneObject* copy = runtime->SceneRoots().front();
    ASSERT_EQ(copy->Name(), "Quiet");
    EXPECT_FALSE(copy->IsPersistent());
    EXPECT_FALSE(copy->GetComponent<QuietService>()->Enabled());
    EXPECT_FALSE(copy->GetComponent<QuietService>()->IsInstance());
    EXPECT_NE(copy->FindChild("Player"), nullptr);
    // The other copy's whole object is gone.
    EXPECT_EQ(CountNamed(*runtime, "Gone"), 1);
    EXPECT_EQ(CountNamed(*runtime, "Level"), 1);

    // Leaving takes the idle copy with the scene; the instance is not touched.
    runtime->LoadScene("Empty");
    runtime->RunFrame();
    EXPECT_EQ(CountNamed(*runtime, "Quiet"), 1);
    EXPECT_EQ(QuietService::Instance(), quiet);
    EXPECT_EQ(QuietService::counts.destroyed, 0);
}

TEST_F(SingleInstanceTest, OnceTheInstanceIsDestroyedTheNextCopyTakesItsPlace) {
    runtime->Destroy(QuietService::Instance()->Object());
    runtime->Destroy(GoneService::Instance()->Object());
    EXPECT_NE(QuietService::Instance(), nullptr) << "until the end of the frame it can still be found";
    runtime->RunFrame();
    EXPECT_EQ(QuietService::Instance(), nullptr);
    EXPECT_EQ(GoneService::Instance(), nullptr);
    EXPECT_EQ(QuietService::counts.destroyed, 1);
    EXPECT_EQ(GoneService::counts.destroyed, 1);

    runtime->LoadScene("Services");
    runtime->RunFrame();
    ASSERT_NE(QuietService::Instance(), nullptr);
    ASSERT_NE(GoneService::Instance(), nullptr);
    EXPECT_TRUE(QuietService::Instance()->Enabled());
    EXPECT_EQ(QuietService::counts.created, 2);
    EXPECT_EQ(GoneService::counts.created, 2);
    EXPECT_EQ(CountNamed(*runtime, "Gone"), 1);
}

TEST_F(SingleInstanceTest, TheInstanceGoesWithItsRuntime) {
    runtime.reset();
    EXPECT_EQ(QuietService::Instance(), nullptr);
    EXPECT_EQ(GoneService::Instance(), nullptr);
    EXPECT_EQ(QuietService::counts.destroyed, 1);
}

}  // namespace
