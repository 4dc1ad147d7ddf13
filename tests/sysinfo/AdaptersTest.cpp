// Adapter list from a fake /sys tree, and the machine identifier made from it.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "SysinfoTestUtil.h"
#include "oslayer/sysinfo/sysinfo.h"
#include "platform/app/SystemSpecs.h"

namespace {

using sysinfo::IP_ADAPTER_INFO;
using sysinfo_test::FakeRoot;

// Linux's own link type numbers, as the kernel reports them for an interface.
constexpr int kEther = 1;
constexpr int kLoopback = 772;

// A desktop: loopback, a container bridge with a lower index than the wired card, a wired and a
// wireless card, a tunnel without an address and an InfiniBand port whose address is too long.
void AddDesktopInterfaces(const FakeRoot& root) {
    root.AddInterface("lo", 1, kLoopback, "00:00:00:00:00:00", false);
    root.AddInterface("docker0", 2, kEther, "02:42:ac:11:00:01", false);
    // Added ahead of eth0 though its index is higher, so a list in order of insertion would fail
    // the order test.
    root.AddInterface("wlan0", 4, kEther, "a4:5e:60:01:02:03", true, true);
    root.AddInterface("eth0", 3, kEther, "00:1b:21:3a:4f:5c", true);
    root.AddInterface("tun0", 5, 65534, "", false);
    root.AddInterface("ib0", 6, 32, "80:00:02:08:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0b:3c:71",
                      true);
    // Typed as Ethernet but with an all-zero address; the tests expect it to be left out.
    root.AddInterface("dummy0", 7, kEther, "00:00:00:00:00:00", false);
}

// Asks twice, as the Windows call of this name is used: a null buffer yields the size needed, then
// a buffer of that size is filled. If the first call answers anything but overflow, the list is
// empty and result tells why. The entries are chained by pointers into this vector's storage, so
// the caller must keep the vector alive and not walk the chain in a copy.
std::vector<IP_ADAPTER_INFO> Query(sysinfo::DWORD& result) {
    sysinfo::ULONG size = 0;
    result = sysinfo::GetAdaptersInfo(nullptr, &size);
    if (result != sysinfo::ERROR_BUFFER_OVERFLOW) return {};
    std::vector<IP_ADAPTER_INFO> list(size / sizeof(IP_ADAPTER_INFO));
    result = sysinfo::GetAdaptersInfo(list.data(), &size);
    return list;
}

// Hardware adapters come before virtual ones whatever their index: docker0 has index 2 yet follows
// eth0 (3) and wlan0 (4). Of the seven interfaces, only these three are listed.
TEST(Adapters, HardwareFirstThenVirtualEachByIndex) {
    FakeRoot root;
    AddDesktopInterfaces(root);
    sysinfo::DWORD result = 0;
    const std::vector<IP_ADAPTER_INFO> list = Query(result);
    ASSERT_EQ(result, sysinfo::ERROR_SUCCESS);

    struct Expected {
        const char* name;
        sysinfo::BYTE address[6];
        sysinfo::DWORD index;
        sysinfo::UINT type;
    };
    // wlan0 was added with the same link type as eth0, so its wireless type here has to come from
    // the extra flag given to AddInterface.
    const Expected expected[] = {
        {"eth0", {0x00, 0x1b, 0x21, 0x3a, 0x4f, 0x5c}, 3, sysinfo::MIB_IF_TYPE_ETHERNET},
        {"wlan0", {0xa4, 0x5e, 0x60, 0x01, 0x02, 0x03}, 4, sysinfo::IF_TYPE_IEEE80211},
        {"docker0", {0x02, 0x42, 0xac, 0x11, 0x00, 0x01}, 2, sysinfo::MIB_IF_TYPE_ETHERNET},
    };
    ASSERT_EQ(list.size(), std::size(expected));
    const IP_ADAPTER_INFO* a = list.data();
    // Follows the Next pointers instead of the vector's positions, because callers of the API walk
    // the chain; it must end in null after the last expected entry.
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_NE(a, nullptr);
        EXPECT_STREQ(a->AdapterName, e.name);
        EXPECT_EQ(a->AddressLength, 6u);
        EXPECT_EQ(std::memcmp(a->Address, e.address, 6), 0);
        EXPECT_EQ(a->Address[6], 0);  // the 8-byte field is zero-padded
        EXPECT_EQ(a->Address[7], 0);
        EXPECT_EQ(a->Index, e.index);
        EXPECT_EQ(a->Type, e.type);
        a = a->Next;
    }
    EXPECT_EQ(a, nullptr);
}

// Checks each way a call can be refused: no size pointer, no buffer, a buffer too small and a
// misaligned one.
TEST(Adapters, SizeProtocolLeavesBufferAloneUnlessItSucceeds) {
    FakeRoot root;
    AddDesktopInterfaces(root);
    EXPECT_EQ(sysinfo::GetAdaptersInfo(nullptr, nullptr), sysinfo::ERROR_INVALID_PARAMETER);

    sysinfo::ULONG size = 0;
    ASSERT_EQ(sysinfo::GetAdaptersInfo(nullptr, &size), sysinfo::ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(size, 3 * sizeof(IP_ADAPTER_INFO));

    // Room for two entries where three are needed. The 0xab fill makes a write at the buffer's
    // start visible, and the refused call must still report the full size.
    std::vector<IP_ADAPTER_INFO> small(2);
    std::memset(small.data(), 0xab, small.size() * sizeof(IP_ADAPTER_INFO));
    sysinfo::ULONG smallSize = sysinfo::ULONG(small.size() * sizeof(IP_ADAPTER_INFO));
    EXPECT_EQ(sysinfo::GetAdaptersInfo(small.data(), &smallSize), sysinfo::ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(smallSize, size);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(small.data())[0], 0xab);

    // A bare byte array is not aligned for the chain's pointers: refused, not written.
    std::vector<IP_ADAPTER_INFO> storage(4);
    // Storage for four entries leaves room for three even after the shift by one byte, and bigSize
    // is large enough, so alignment is the only reason left to refuse.
    unsigned char* misaligned = reinterpret_cast<unsigned char*>(storage.data()) + 1;
    sysinfo::ULONG bigSize = size;
    EXPECT_EQ(sysinfo::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(misaligned), &bigSize),
              sysinfo::ERROR_INVALID_PARAMETER);
}

TEST(Adapters, NoDataWithoutUsableAdapters) {
    struct Case {
        const char* what;
        bool loopbackOnly;
    };
    // An empty root and a lone loopback must look the same to callers: no data from the list, and
    // false from the address reader built for the machine identifier.
    for (const Case& c : {Case{"no /sys at all", false}, Case{"loopback only", true}}) {
        SCOPED_TRACE(c.what);
        FakeRoot root;
        if (c.loopbackOnly) root.AddInterface("lo", 1, kLoopback, "00:00:00:00:00:00", false);
        sysinfo::ULONG size = 0;
        EXPECT_EQ(sysinfo::GetAdaptersInfo(nullptr, &size), sysinfo::ERROR_NO_DATA);
        std::uint8_t address[8];
        EXPECT_FALSE(VR50::ReadFirstAdapterAddress(address));
    }
}

TEST(MachineId, FirstAdapterGivesAStableSaltedIdentifier) {
    FakeRoot root;
    AddDesktopInterfaces(root);
    std::uint8_t address[8];
    ASSERT_TRUE(VR50::ReadFirstAdapterAddress(address));
    // eth0 heads the adapter list, so its address is the one read; the six bytes are padded with
    // two zeros to fill eight.
    const std::uint8_t eth0[8] = {0x00, 0x1b, 0x21, 0x3a, 0x4f, 0x5c, 0, 0};
    EXPECT_EQ(std::memcmp(address, eth0, 8), 0);

    const VR50::str id = VR50::MachineIdFromAddress(address);
    // Sixteen lowercase hex digits, the width of a 64-bit hash.
    ASSERT_EQ(id.ByteLength(), 16);
    for (char c : id.View()) {
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id.c_str();
    }
    // The raw address must not be readable in what goes to a metrics host.
    EXPECT_EQ(id.View().find("1b213a4f5c"), std::string_view::npos);
    // Also looks for the address's first three bytes alone, which identify the card's maker.
    EXPECT_EQ(id.View().find("001b21"), std::string_view::npos);

    // A second start reads the same adapter and makes the same identifier.
    std::uint8_t again[8];
    ASSERT_TRUE(VR50::ReadFirstAdapterAddress(again));
    EXPECT_EQ(VR50::MachineIdFromAddress(again), id);

    // Neighbouring addresses give unrelated identifiers.
    std::set<std::string> seen{std::string(id.View())};
    for (int i = 0; i < 64; ++i) {
        std::uint8_t other[8] = {0x00, 0x1b, 0x21, 0x3a, 0x4f, std::uint8_t(i), 0, 0};
        if (i == 0x5c) continue;
        // insert reports false for a value already in the set, so each identifier is checked
        // against eth0's and all those made before it.
        EXPECT_TRUE(seen.insert(std::string(VR50::MachineIdFromAddress(other).View())).second);
    }
}

// Pins the hash to known results, since a change in it would give every machine a new identifier.
TEST(SaltedHash, MatchesSipHashReferenceVectors) {
    // Key 00..0f; messages 00, 01, ... of the given lengths (the algorithm's published vectors).
    sysinfo::BYTE key[16];
    for (int i = 0; i < 16; ++i) key[i] = sysinfo::BYTE(i);
    sysinfo::BYTE message[16];
    for (int i = 0; i < 16; ++i) message[i] = sysinfo::BYTE(i);
    struct Case {
        std::size_t length;
        std::uint64_t hash;
    };
    // The hash reads eight-byte words, so the lengths cover no input, exactly one word, and one
    // word with a seven-byte tail, the longest possible.
    const Case cases[] = {
        {0, 0x726fdb47dd0e0e31ULL},
        {8, 0x93f5f5799a932462ULL},
        {15, 0xa129ca6149be45e5ULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(sysinfo::SipHash24(key, message, c.length), c.hash);
    }
    // The text form writes the highest digit first, so it reads like the constant in the first
    // case.
    EXPECT_EQ(sysinfo::SaltedHashHex(key, message, 0), "726fdb47dd0e0e31");
}

}  // namespace
