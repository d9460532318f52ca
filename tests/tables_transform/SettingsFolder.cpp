// The tests that make no settings folder of their own (a window made without the world) keep their
// settings in one that this program holds while its tests run: never in the user's, nor in a
// folder of an earlier test that is gone.

#include "TransformTestSupport.h"

#include <memory>

namespace {

class TProgramSettingsFolder final : public ::testing::Environment {
public:
    void SetUp() override {
        FFolder = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(FFolder->isValid());
        FAt = std::make_unique<TSettingsFolderAt>(FFolder->filePath(QStringLiteral("config")));
    }
    void TearDown() override {
        FAt.reset();
        FFolder.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> FFolder;
    std::unique_ptr<TSettingsFolderAt> FAt;
};

[[maybe_unused]] ::testing::Environment* const Registered =
    ::testing::AddGlobalTestEnvironment(new TProgramSettingsFolder);

} // namespace
