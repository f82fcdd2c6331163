// The network device against simulated printers on the test network:
// frames, answers in pieces, and printers that vanish.

#include <gtest/gtest.h>

#include "tests/comm/comm_fixtures.h"
#include "tests/comm/net_fixtures.h"

namespace
{

TEST(CommNetDevice, SmokeConnectAndIdentify)
{
    REQUIRE_TEST_NETWORK();
    NetRig rig(1);
    std::unique_ptr<NetworkDevice> dev = rig.Connect(0);
    ASSERT_NE(dev, nullptr);
    PrinterInfo info;
    EXPECT_EQ(dev->GetPrinterInfo(info), 1);
    EXPECT_STREQ(info.szSerialNumber, "100");
    int nValue = -1;
    rig.Printer(0).SetVar(16, 7);
    EXPECT_EQ(rig.sock.Run([&] { return dev->GetVar(16, nValue); }), kCommOk);
    EXPECT_EQ(nValue, 7);
    rig.Destroy(dev);
}

}  // namespace
