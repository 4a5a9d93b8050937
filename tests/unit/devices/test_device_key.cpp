/*
 * Checks how a device's name is read from text, written back and compared. Parse gives a key or
 * nothing, Text must return the very text that was parsed, and Of builds the same kind of key from
 * an observation's id and address. A nonzero Device_Id names the device by itself; the address
 * counts when the id is 0.
 */
#include "devices/device_key.h"

#include <gtest/gtest.h>

#include <string>

namespace portico::devices {
namespace {

TEST(DeviceKey, ReadsTheTextsThatNameADeviceAndWritesThemBack) {
  struct {
    const char* name;
    // A std::string with its own length, so that the NUL case reaches Parse with its last byte.
    std::string text;
    bool valid;
    std::uint32_t id;
    // nullptr leaves the address uncompared; the round trip through Text still covers it.
    const char* peer;
  } cases[] = {
      {"a Device_Id", "7", true, 7, ""},
      {"the largest Device_Id", "4294967295", true, 4294967295u, ""},
      {"an IPv4 peer", "peer:127.0.0.1", true, 0, "127.0.0.1"},
      {"an IPv6 peer", "peer:::1", true, 0, "::1"},
      {"a peer with a zone index", "peer:fe80::1%eth0", true, 0, "fe80::1%eth0"},
      {"0 names no device", "0", false, 0, ""},
      {"leading zeros: one device, one name", "07", false, 0, ""},
      {"beyond 32 bits", "4294967296", false, 0, ""},
      {"a sign", "+7", false, 0, ""},
      {"a blank", "7 ", false, 0, ""},
      {"empty", "", false, 0, ""},
      {"a peer without an address", "peer:", false, 0, ""},
      {"a peer with a blank", "peer:1.2.3.4 x", false, 0, ""},
      {"a peer with a line break", "peer:1.2.3.4\nforged", false, 0, ""},
      {"a peer with a NUL", std::string("peer:1\0", 7), false, 0, ""},
      {"a peer address too long", "peer:" + std::string(65, 'a'), false, 0, ""},
      {"the longest peer address", "peer:" + std::string(64, 'a'), true, 0, nullptr},
      {"the prefix is lower case", "PEER:::1", false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto Key = TDeviceKey::Parse(c.text);
    ASSERT_EQ(Key.has_value(), c.valid);
    if (!Key) continue;
    EXPECT_EQ(Key->Device_Id(), c.id);
    if (c.peer != nullptr) {
      EXPECT_EQ(Key->Peer_Address(), c.peer);
    }
    EXPECT_EQ(Key->Text(), c.text) << "written as it is read";
  }
}

TEST(DeviceKey, ADeviceIsItsIdWhenItSendsOneElseItsPeer) {
  EXPECT_EQ(TDeviceKey::Of(7, "10.0.0.1"), TDeviceKey::Of(7, "10.0.0.2"));
  EXPECT_EQ(TDeviceKey::Of(7, "10.0.0.1").Text(), "7");
  EXPECT_EQ(TDeviceKey::Of(0, "::1").Text(), "peer:::1");
  EXPECT_NE(TDeviceKey::Of(0, "::1"), TDeviceKey::Of(0, "127.0.0.1"));
  EXPECT_EQ(TDeviceKey::Of(0, "::1"), *TDeviceKey::Parse("peer:::1"));
  // The two keys are equal, the id deciding, so a hash table needs equal hashes as well; hashing
  // the address would file one device twice.
  EXPECT_EQ(TDeviceKeyHash()(TDeviceKey::Of(9, "a")), TDeviceKeyHash()(TDeviceKey::Of(9, "b")));
}

}  // namespace
}  // namespace portico::devices
