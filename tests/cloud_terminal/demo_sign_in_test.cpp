// A till's first download after signing in to the demo company binds the relay's terminal.

#include "../sync/sync_fixture.h"
#include "books_backend/books_gp_relay.h"
#include "services/global_pay_cloud_service.h"

#include <gtest/gtest.h>

namespace {

class CloudDemoSignIn : public synctest::Download {};

TEST_F(CloudDemoSignIn, TheFirstDownloadStoresTheDemoTerminal)
{
    backend.gpRelay().addDemo();
    download();
    EXPECT_EQ(GlobalPayCloudService::deviceReference(), books::GpRelay::kDemoDevice);
    EXPECT_TRUE(kbtest::logged(QStringLiteral("[GP_CLOUD] settings restored from server, device=") +
                               books::GpRelay::kDemoDevice));
}

TEST_F(CloudDemoSignIn, ARelayWithoutSettingsBindsNothing)
{
    download();
    EXPECT_EQ(GlobalPayCloudService::deviceReference(), "");
}

} // namespace
