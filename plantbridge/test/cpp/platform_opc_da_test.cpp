// The OPC DA and connection-point interfaces must keep the vtable order of OPC DA 2.0: a server
// built elsewhere calls slot numbers, not names. Slot numbers are read from pointers to virtual
// members, which the Itanium C++ ABI (gcc, clang) stores as 1 + the byte offset in the vtable.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/com_platform.hpp"

namespace {

// The bits of the member pointer are copied out and turned back into a slot number: with 8-byte
// pointers, slot 3 lies at byte offset 24 and is stored as 25, and (25 - 1) / 8 gives 3. A
// non-virtual member yields -1, which matches no expected slot.
template <typename Member>
std::ptrdiff_t slotOf(Member member) {
    struct ItaniumMemberPointer {
        std::uintptr_t pointerOrOffset;
        std::ptrdiff_t thisAdjustment;
    };
    // A compiler that lays member pointers out in another size stops here at build time, before
    // the copy below could read wrong bits.
    static_assert(sizeof(Member) == sizeof(ItaniumMemberPointer));
    ItaniumMemberPointer raw;
    // Copying the bytes avoids reading the member pointer through an unrelated type, which the
    // language does not allow.
    std::memcpy(&raw, &member, sizeof raw);
    // Offsets in the vtable are multiples of the pointer size, so the added 1 makes the stored
    // value of a virtual member odd.
    if ((raw.pointerOrOffset & 1) == 0) return -1;  // not virtual
    return static_cast<std::ptrdiff_t>((raw.pointerOrOffset - 1) / sizeof(void*));
}

// Slots count from 0 and include the inherited ones, so the first method an interface adds to
// IUnknown has slot 3.
struct SlotCase {
    const char* method;
    std::ptrdiff_t actual;
    std::ptrdiff_t expected;
};

// EXPECT rather than ASSERT lets one run name every method that has moved.
void expectSlots(std::initializer_list<SlotCase> cases) {
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.method;
}

// Declaration order decides the slot: a method inserted between IOPCSyncIO::Read and Write would
// push Write from 4 to 5, and the table would report it. A new method in one of these interfaces
// needs a row here with its own slot.
TEST(PlatformOpcDa, InterfacesKeepTheirVtableOrder) {
    expectSlots({
        {"IUnknown::QueryInterface", slotOf(&IUnknown::QueryInterface), 0},
        {"IUnknown::AddRef", slotOf(&IUnknown::AddRef), 1},
        {"IUnknown::Release", slotOf(&IUnknown::Release), 2},
        {"IOPCServer::AddGroup", slotOf(&IOPCServer::AddGroup), 3},
        {"IOPCServer::GetErrorString", slotOf(&IOPCServer::GetErrorString), 4},
        {"IOPCServer::GetGroupByName", slotOf(&IOPCServer::GetGroupByName), 5},
        {"IOPCServer::GetStatus", slotOf(&IOPCServer::GetStatus), 6},
        {"IOPCServer::RemoveGroup", slotOf(&IOPCServer::RemoveGroup), 7},
        {"IOPCServer::CreateGroupEnumerator", slotOf(&IOPCServer::CreateGroupEnumerator), 8},
        {"IOPCItemMgt::AddItems", slotOf(&IOPCItemMgt::AddItems), 3},
        {"IOPCItemMgt::ValidateItems", slotOf(&IOPCItemMgt::ValidateItems), 4},
        {"IOPCItemMgt::RemoveItems", slotOf(&IOPCItemMgt::RemoveItems), 5},
        {"IOPCItemMgt::SetActiveState", slotOf(&IOPCItemMgt::SetActiveState), 6},
        {"IOPCItemMgt::SetClientHandles", slotOf(&IOPCItemMgt::SetClientHandles), 7},
        {"IOPCItemMgt::SetDatatypes", slotOf(&IOPCItemMgt::SetDatatypes), 8},
        {"IOPCItemMgt::CreateEnumerator", slotOf(&IOPCItemMgt::CreateEnumerator), 9},
        {"IOPCSyncIO::Read", slotOf(&IOPCSyncIO::Read), 3},
        {"IOPCSyncIO::Write", slotOf(&IOPCSyncIO::Write), 4},
        {"IOPCDataCallback::OnDataChange", slotOf(&IOPCDataCallback::OnDataChange), 3},
        {"IOPCDataCallback::OnReadComplete", slotOf(&IOPCDataCallback::OnReadComplete), 4},
        {"IOPCDataCallback::OnWriteComplete", slotOf(&IOPCDataCallback::OnWriteComplete), 5},
        {"IOPCDataCallback::OnCancelComplete", slotOf(&IOPCDataCallback::OnCancelComplete), 6},
        {"IOPCServerList::EnumClassesOfCategories",
         slotOf(&IOPCServerList::EnumClassesOfCategories), 3},
        {"IOPCServerList::GetClassDetails", slotOf(&IOPCServerList::GetClassDetails), 4},
        {"IOPCServerList::CLSIDFromProgID", slotOf(&IOPCServerList::CLSIDFromProgID), 5},
        {"IConnectionPointContainer::EnumConnectionPoints",
         slotOf(&IConnectionPointContainer::EnumConnectionPoints), 3},
        {"IConnectionPointContainer::FindConnectionPoint",
         slotOf(&IConnectionPointContainer::FindConnectionPoint), 4},
        {"IConnectionPoint::GetConnectionInterface",
         slotOf(&IConnectionPoint::GetConnectionInterface), 3},
        {"IConnectionPoint::GetConnectionPointContainer",
         slotOf(&IConnectionPoint::GetConnectionPointContainer), 4},
        {"IConnectionPoint::Advise", slotOf(&IConnectionPoint::Advise), 5},
        {"IConnectionPoint::Unadvise", slotOf(&IConnectionPoint::Unadvise), 6},
        {"IConnectionPoint::EnumConnections", slotOf(&IConnectionPoint::EnumConnections), 7},
    });
}

// Comparing text catches a wrong digit in any field of the GUID, and also a field stored in the
// wrong byte order.
TEST(PlatformOpcDa, IdentifiersHaveTheirPublishedText) {
    struct Case {
        const char* name;
        GUID id;
        std::u16string text;
    };
    const Case cases[] = {
        {"IID_IUnknown", IID_IUnknown, u"{00000000-0000-0000-C000-000000000046}"},
        {"IID_IOPCServer", IID_IOPCServer, u"{39C13A4D-011E-11D0-9675-0020AFD8ADB3}"},
        {"IID_IOPCSyncIO", IID_IOPCSyncIO, u"{39C13A52-011E-11D0-9675-0020AFD8ADB3}"},
        {"IID_IOPCItemMgt", IID_IOPCItemMgt, u"{39C13A54-011E-11D0-9675-0020AFD8ADB3}"},
        {"IID_IOPCDataCallback", IID_IOPCDataCallback, u"{39C13A70-011E-11D0-9675-0020AFD8ADB3}"},
        {"IID_IOPCServerList", IID_IOPCServerList, u"{13486D50-4821-11D2-A494-3CB306C10000}"},
        {"CLSID_OpcServerList", CLSID_OpcServerList, u"{13486D51-4821-11D2-A494-3CB306C10000}"},
        {"IID_IConnectionPointContainer", IID_IConnectionPointContainer,
         u"{B196B284-BAB4-101A-B69C-00AA00341D07}"},
        {"IID_IConnectionPoint", IID_IConnectionPoint, u"{B196B286-BAB4-101A-B69C-00AA00341D07}"},
    };
    for (const auto& c : cases) {
        // The text takes 38 characters (32 hex digits, 4 hyphens, 2 braces), and the terminating
        // null makes 39.
        OLECHAR text[39];
        // StringFromGUID2 returns the length with the null, or 0 if the buffer is too small. The
        // assertion stops the test before an unfilled buffer is read as a string.
        ASSERT_EQ(StringFromGUID2(c.id, text, 39), 39) << c.name;
        EXPECT_EQ(std::u16string(text), c.text) << c.name;
    }
}

}  // namespace
