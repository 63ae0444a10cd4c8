// Tests of the host's driver services object: interface queries and reference counts, the
// capture of spool writes with planned faults, and the feature answers.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "bytes.h"
#include "driver_services.h"

namespace nktest {
namespace {

TEST(DriverServices, AnswersItsInterfacesAndCountsReferences) {
    // The object starts with one reference, owned by the test.
    auto* pServices = new CDriverServices();
    void* pv = nullptr;
    EXPECT_EQ(pServices->QueryInterface(IID_IPrintOemDriverUni, &pv), S_OK);
    EXPECT_EQ(pv, static_cast<IPrintOemDriverUni*>(pServices));
    EXPECT_EQ(pServices->QueryInterface(IID_IUnknown, &pv), S_OK);
    // A failed query answers E_NOINTERFACE and also sets pv back to nullptr, which the next check
    // relies on.
    EXPECT_EQ(pServices->QueryInterface(IID_IPrintOemUni, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    // 1 at creation, 2 successful queries: 3; then down to 0.
    EXPECT_EQ(pServices->AddRef(), 4u);
    EXPECT_EQ(pServices->Release(), 3u);
    EXPECT_EQ(pServices->Release(), 2u);
    EXPECT_EQ(pServices->Release(), 1u);
    // The last Release answers 0; pServices is not used after it.
    EXPECT_EQ(pServices->Release(), 0u);
}

TEST(DriverServices, CapturesWritesWithPlannedFaults) {
    auto* pServices = new CDriverServices();
    Bytes data = Hex("01 02 03 04 05");
    // Faults are planned by the 1-based number of the write; Short n writes n bytes fewer than
    // asked.
    pServices->PlanWriteFault(2, CDriverServices::WriteFault::Short, 3);
    pServices->PlanWriteFault(3, CDriverServices::WriteFault::Fail);
    pServices->PlanWriteFault(4, CDriverServices::WriteFault::NothingWritten);
    pServices->PlanWriteFault(5, CDriverServices::WriteFault::Short, 9);  // more than asked: 0 written
    struct Expected {
        HRESULT hr;
        DWORD cbWritten;
    };
    // Traced for 5 bytes asked: write 1 plain 5; write 2 short by 3 gives 2; write 3 fails with 0;
    // write 4 writes nothing; write 5, short by 9, gives 0; write 6 is plain again with 5.
    const Expected expected[] = {{S_OK, 5}, {S_OK, 2}, {E_FAIL, 0}, {S_OK, 0}, {S_OK, 0}, {S_OK, 5}};
    for (const Expected& e : expected) {
        // 99 is a sentinel, so each check shows the call itself set the count, failures included.
        DWORD cbWritten = 99;
        EXPECT_EQ(pServices->DrvWriteSpoolBuf(nullptr, data.data(), 5, &cbWritten), e.hr);
        EXPECT_EQ(cbWritten, e.cbWritten);
    }
    // Sizes record what was asked (5 each time), not what was written.
    EXPECT_EQ(pServices->WriteSizes(), (std::vector<DWORD>{5, 5, 5, 5, 5, 5}));
    // Only written bytes are captured: 5 from write 1, 2 from write 2 and 5 from write 6.
    EXPECT_TRUE(BytesEqual(pServices->WrittenBytes(), Hex("01 02 03 04 05  01 02  01 02 03 04 05")));
    std::vector<CDriverServices::WriteRecord> writes = pServices->Writes();
    ASSERT_EQ(writes.size(), 6u);
    EXPECT_EQ(writes[2].hr, E_FAIL);
    pServices->ClearWrites();
    EXPECT_TRUE(pServices->Writes().empty());
    pServices->Release();
}

TEST(DriverServices, AnswersConfiguredFeatures) {
    auto* pServices = new CDriverServices();
    pServices->SetFeatureOption("Orientation", "LANDSCAPE_CC270");
    char szOut[256];
    DWORD cbNeeded = 0, dwOptions = 0;
    EXPECT_EQ(pServices->DrvGetDriverSetting(nullptr, "Orientation", szOut, sizeof szOut, &cbNeeded, &dwOptions), S_OK);
    EXPECT_STREQ(szOut, "LANDSCAPE_CC270");
    // 16 is the 15 characters of the keyword plus its terminating zero.
    EXPECT_EQ(cbNeeded, 16u);
    EXPECT_EQ(dwOptions, 1u);
    // Too small a buffer: the size needed, no keyword.
    std::memset(szOut, 'z', sizeof szOut);
    // A 4-byte buffer gets E_OUTOFMEMORY with the size needed, and the 'z' fill shows nothing was
    // copied into it.
    EXPECT_EQ(pServices->DrvGetDriverSetting(nullptr, "Orientation", szOut, 4, &cbNeeded, &dwOptions), E_OUTOFMEMORY);
    EXPECT_EQ(cbNeeded, 16u);
    EXPECT_EQ(szOut[0], 'z');
    // A feature not given, and one set to fail.
    SetLastError(0);
    EXPECT_EQ(pServices->DrvGetDriverSetting(nullptr, "InputBin", szOut, sizeof szOut, &cbNeeded, &dwOptions), E_FAIL);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    pServices->FailFeature("Orientation");
    EXPECT_EQ(pServices->DrvGetDriverSetting(nullptr, "Orientation", szOut, sizeof szOut, &cbNeeded, &dwOptions),
              E_FAIL);
    // A failing feature also resets the size needed to 0.
    EXPECT_EQ(cbNeeded, 0u);
    pServices->Release();
}

TEST(DriverServices, OtherMethodsAreNotImplemented) {
    auto* pServices = new CDriverServices();
    INT iResult = 0;
    // Null arguments are passed; each of these methods answers E_NOTIMPL without touching them.
    EXPECT_EQ(pServices->DrvXMoveTo(nullptr, 0, 0, &iResult), E_NOTIMPL);
    EXPECT_EQ(pServices->DrvYMoveTo(nullptr, 0, 0, &iResult), E_NOTIMPL);
    EXPECT_EQ(pServices->DrvGetStandardVariable(nullptr, 0, nullptr, 0, nullptr), E_NOTIMPL);
    EXPECT_EQ(pServices->DrvGetGPDData(nullptr, 0, nullptr, nullptr, 0, nullptr), E_NOTIMPL);
    EXPECT_EQ(pServices->DrvWriteAbortBuf(nullptr, nullptr, 0, 0), E_NOTIMPL);
    pServices->Release();
}

TEST(DriverServices, WritesFromSeveralThreadsAreAllCaptured) {
    auto* pServices = new CDriverServices();
    auto writer = [pServices](BYTE by) {
        for (int i = 0; i < 500; ++i) {
            DWORD cbWritten = 0;
            pServices->DrvWriteSpoolBuf(nullptr, &by, 1, &cbWritten);
        }
    };
    std::thread a(writer, BYTE{0xAA}), b(writer, BYTE{0xBB});
    a.join();
    b.join();
    Bytes written = pServices->WrittenBytes();
    // 2 threads times 500 one-byte writes: none of the 1000 writes is lost.
    ASSERT_EQ(written.size(), 1000u);
    // Half are 0xAA, so the other 500 are the second thread's 0xBB.
    EXPECT_EQ(std::count(written.begin(), written.end(), 0xAA), 500);
    pServices->Release();
}

}  // namespace
}  // namespace nktest
