// libTaskvane.so against a fake GIS host that this test program exports.
#include "companions/Taskvane/Taskvane.h"
#include "companions/Taskvane/TaskvaneHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
struct FakeHost {
    bool offered = true;
    int version = TASKVANE_HOST_API_VERSION;
    uintptr_t callingProgram = 7;
    uintptr_t nextSubscription = 100;
    bool refuseSubscription = false;
    bool lacksRunCommand = false;
    int subroutineResult = 0;

    int lookups = 0;
    int subscriptions = 0;
    std::vector<uintptr_t> unsubscribed;
    TaskvaneForegroundCallback callback = nullptr;
    void* context = nullptr;
    uintptr_t liveSubscription = 0;
    std::vector<std::string> calls;

    // A window activation or deactivation: only a live subscription hears it.
    void ChangeForeground(int active) {
        if (liveSubscription)
            callback(active, context);
    }
};

FakeHost gHost;

const TaskvaneHostApi kApi = {
    TASKVANE_HOST_API_VERSION,
    [] { return gHost.callingProgram; },
    [](TaskvaneForegroundCallback callback, void* context) -> uintptr_t {
        ++gHost.subscriptions;
        if (gHost.refuseSubscription)
            return 0;
        gHost.callback = callback;
        gHost.context = context;
        return gHost.liveSubscription = gHost.nextSubscription++;
    },
    [](uintptr_t subscription) {
        gHost.unsubscribed.push_back(subscription);
        if (subscription == gHost.liveSubscription)
            gHost.liveSubscription = 0;
    },
    [](const char* statement) {
        gHost.calls.push_back(std::string("Do ") + statement);
        return 0;
    },
    [](uintptr_t program, const char* name) {
        gHost.calls.push_back("Call " + std::to_string(program) + " " + name);
        return gHost.subroutineResult;
    },
};

TaskvaneHostApi gServedApi = kApi;
} // namespace

extern "C" __attribute__((visibility("default"))) const TaskvaneHostApi* taskvane_host_api(void) {
    ++gHost.lookups;
    if (!gHost.offered)
        return nullptr;
    gServedApi = kApi;
    gServedApi.version = gHost.version;
    if (gHost.lacksRunCommand)
        gServedApi.run_command = nullptr;
    return &gServedApi;
}

namespace {
class Taskvane : public ::testing::Test {
protected:
    void SetUp() override { gHost = FakeHost(); }
    void TearDown() override { unsubscribe(); }
};

using Calls = std::vector<std::string>;

TEST_F(Taskvane, EachForegroundChangeSetsCommandInfoThenCallsTheHandler) {
    ASSERT_TRUE(subscribe());
    gHost.ChangeForeground(1);
    EXPECT_EQ(gHost.calls, (Calls{"Do Set Command Info 1 To 1", "Call 7 TaskvaneHandler"}));
    gHost.calls.clear();
    gHost.ChangeForeground(0);
    EXPECT_EQ(gHost.calls, (Calls{"Do Set Command Info 1 To 0", "Call 7 TaskvaneHandler"}));
}

TEST_F(Taskvane, SecondSubscribeNeitherLooksUpNorAttachesAgain) {
    ASSERT_TRUE(subscribe());
    ASSERT_TRUE(subscribe());
    EXPECT_EQ(gHost.lookups, 1);
    EXPECT_EQ(gHost.subscriptions, 1);
    gHost.ChangeForeground(1);
    EXPECT_EQ(gHost.calls.size(), 2u);
}

TEST_F(Taskvane, UnsubscribeStopsNotificationsAndSubscribeFindsTheCallerAgain) {
    ASSERT_TRUE(subscribe());
    const uintptr_t first = gHost.liveSubscription;
    unsubscribe();
    EXPECT_EQ(gHost.unsubscribed, std::vector<uintptr_t>{first});
    gHost.ChangeForeground(1);
    // A host still dispatching the old subscription is ignored too.
    gHost.callback(1, gHost.context);
    EXPECT_TRUE(gHost.calls.empty());

    gHost.callingProgram = 9;
    ASSERT_TRUE(subscribe());
    gHost.ChangeForeground(0);
    EXPECT_EQ(gHost.calls, (Calls{"Do Set Command Info 1 To 0", "Call 9 TaskvaneHandler"}));
}

TEST_F(Taskvane, UnsubscribeWithoutSubscriptionDoesNothing) {
    unsubscribe();
    EXPECT_TRUE(gHost.unsubscribed.empty());
    gHost.refuseSubscription = true;
    EXPECT_FALSE(subscribe());
    unsubscribe();
    EXPECT_TRUE(gHost.unsubscribed.empty());
}

TEST_F(Taskvane, SubscribeFailsWithoutAUsableHostAndSucceedsLater) {
    struct Case {
        const char* what;
        void (*breakHost)();
    };
    const Case cases[] = {
        {"no host", [] { gHost.offered = false; }},
        {"host of no known version", [] { gHost.version = 0; }},
        {"host lacking a member", [] { gHost.lacksRunCommand = true; }},
        {"no calling program", [] { gHost.callingProgram = 0; }},
        {"subscription refused", [] { gHost.refuseSubscription = true; }},
    };
    for (const Case& c : cases) {
        gHost = FakeHost();
        c.breakHost();
        EXPECT_FALSE(subscribe()) << c.what;
        gHost.ChangeForeground(1);
        EXPECT_TRUE(gHost.calls.empty()) << c.what;

        gHost = FakeHost();
        EXPECT_TRUE(subscribe()) << c.what;
        EXPECT_EQ(gHost.subscriptions, 1) << c.what;
        unsubscribe();
    }
}

TEST_F(Taskvane, AnEndedProgramIsStillTriedOnEveryChange) {
    ASSERT_TRUE(subscribe());
    gHost.subroutineResult = 1;
    gHost.ChangeForeground(0);
    gHost.ChangeForeground(1);
    EXPECT_EQ(gHost.calls, (Calls{"Do Set Command Info 1 To 0", "Call 7 TaskvaneHandler",
                                  "Do Set Command Info 1 To 1", "Call 7 TaskvaneHandler"}));
}
} // namespace
