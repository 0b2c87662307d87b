// The host boundary: hooks, load line, scope creation and argument checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fresh_process.h"
#include "hook_recorder.h"
#include "host_interface/export_table.h"
#include "host_interface/plugin_api.h"
#include "platform/platform.h"
#include "scope/scope_device.h"

using testing::ElementsAre;
using testing_support::HookRecorder;
using voltlink::BusPirateScope;

namespace {

// Hooks that do nothing and record nothing, for the arguments a case needs non-null but does not
// test.
void VL_STDCALL NoLog(HostCookie, const char*) {}
void VL_STDCALL NoConnect(HostCookie, int32_t, const char*) {}
void VL_STDCALL NoData(HostCookie, const int16_t*, uint32_t) {}
void VL_STDCALL NoTrigger(HostCookie) {}

TEST(SetCallbacks, LogsLoadLineThenCallbacksSet) {
  // Clear, not Install: the lines logged by this very SetCallbacks call are what is checked, and
  // Install leaves none of its own behind.
  HookRecorder::Clear();
  SetCallbacks(HookRecorder::kCookie, HookRecorder::OnLog, HookRecorder::OnConnect,
               HookRecorder::OnData, HookRecorder::OnTrigger);
  std::vector<std::string> logs = HookRecorder::Logs();
  ASSERT_EQ(logs.size(), 2u);
  // The day may be padded with a space, as __DATE__ writes it ("Jan  5 2024"), so its first place
  // takes a space or a digit.
  EXPECT_TRUE(std::regex_match(
      logs[0], std::regex(R"(voltlink\.dll \(built [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}, )"
                          R"([0-9]{2}:[0-9]{2}:[0-9]{2}\) loaded!)")))
      << logs[0];
  // A line of the shape above has 50 characters: 12 for the file name, 11 for the date, 8 for the
  // time and 19 for the rest.
  EXPECT_LE(logs[0].size(), 63u);
  EXPECT_EQ(logs[1], "Callbacks set");
  EXPECT_FALSE(HookRecorder::sawWrongCookie);
  ASSERT_TRUE(BusPirateScope::Exists());
}

TEST(SetCallbacks, PointsScopeHooksAtForwarders) {
  HookRecorder::Install();
  // The scope's own hooks take no cookie. The forwarders behind them add it, so a lost or mixed-up
  // cookie shows in sawWrongCookie at the end.
  BusPirateScope* scope = BusPirateScope::Instance();
  scope->Log("via %s", "scope");
  scope->connectHook.load()(2, "Bus Pirate");
  int16_t samples[2] = {7, -8};
  // The count is in bytes, not samples: two int16_t make 4, and the recorder must get both samples
  // back from it.
  scope->dataHook.load()(samples, 4);
  scope->triggerHook.load()();
  const auto& events = HookRecorder::Events();
  // Fatal on a mismatch, because the checks below index all four events.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].text, "via scope");
  EXPECT_EQ(events[1].status, 2);
  EXPECT_EQ(events[1].text, "Bus Pirate");
  EXPECT_THAT(events[2].samples, ElementsAre(7, -8));
  EXPECT_EQ(events[2].byteCount, 4u);
  EXPECT_EQ(events[3].kind, testing_support::HostEvent::kTrigger);
  EXPECT_FALSE(HookRecorder::sawWrongCookie);
}

// A zero among the five is refused outright: nothing is stored, nothing
// logged, and the scope is not created by the refused call.
TEST(SetCallbacks, RefusesAnyZeroAmongTheFive) {
  // Needs a new process, since an earlier test that called SetCallbacks would have created the
  // scope already. The outcome travels back as one bool, the child's exit code.
  EXPECT_IN_FRESH_PROCESS([] {
    struct Case {
      HostCookie cookie;
      LogHookFn log;
      ConnectHookFn connect;
      DataHookFn data;
      TriggerHookFn trigger;
    };
    // Each row has its zero one argument further on and valid values elsewhere, so only that zero
    // can be the cause of the refusal. The rows with OnLog would leave an event if the log hook
    // were stored before a later argument was checked.
    const Case cases[] = {
        {0, NoLog, NoConnect, NoData, NoTrigger},
        {1, nullptr, NoConnect, NoData, NoTrigger},
        {1, HookRecorder::OnLog, nullptr, NoData, NoTrigger},
        {1, HookRecorder::OnLog, NoConnect, nullptr, NoTrigger},
        {1, HookRecorder::OnLog, NoConnect, NoData, nullptr},
    };
    for (const Case& c : cases) SetCallbacks(c.cookie, c.log, c.connect, c.data, c.trigger);
    const DeviceCapabilities* caps = nullptr;
    GetDeviceCapabilities(&caps);  // would log if any hook had been stored
    return HookRecorder::Events().empty() && !BusPirateScope::Exists() && caps != nullptr;
  }());
}

TEST(ScopeCreation, RejectedSettersCreateNoScopeButRunDoes) {
  EXPECT_IN_FRESH_PROCESS([] {
    // Every call here has an argument out of range. A setter that fetched the scope before
    // checking its arguments would create it and fail the next line.
    bool rejected = SetTriggerMode(7) == -1 && SetTriggerMode(4) == -1 &&
                    SetTriggerSource(1, 0) == -1 && SetTriggerSource(0, 2) == -1 &&
                    SetBufferSize(6) == -1 && SetBufferSize(0xFFFFFFFFu) == -1;
    // Must be read before Run(0), which creates the scope. The && chain below then runs left to
    // right, so the last Exists() sees the state after Run.
    bool none = !BusPirateScope::Exists();
    return rejected && none && ::Run(0) == 0 && BusPirateScope::Exists();
  }());
}

// Atomic because whichever racing thread creates the scope is the one that reports it.
std::atomic<int> createdLines{0};
void CountDebugOutput(const char* text) {
  if (std::string(text) == "busPirateScope created") ++createdLines;
}

TEST(ScopeCreation, RacingThreadsCreateOneScope) {
  EXPECT_IN_FRESH_PROCESS([] {
    // In place before any thread starts, or the creation message could go by uncounted.
    platform::OverrideDebugOutput(CountDebugOutput);
    std::atomic<bool> go{false};
    // Sized up front so that each thread writes only its own element. No lock is needed, and the
    // joins come before the elements are read.
    std::vector<BusPirateScope*> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&, i] {
        // Holds the threads back until all eight have been started. Otherwise the first could
        // finish creating the scope before the last one exists, and nothing would race.
        while (!go) {
        }
        seen[i] = BusPirateScope::Instance();
      });
    go = true;
    for (auto& t : threads) t.join();
    for (BusPirateScope* s : seen)
      if (s != seen[0]) return false;
    // Equal pointers alone would also hold if all were null, and would not show a second scope
    // that was built and then dropped. The message count rules that out.
    return seen[0] != nullptr && createdLines == 1;
  }());
}

TEST(BeforeSetCallbacks, ExportsWorkWithoutHookCalls) {
  EXPECT_IN_FRESH_PROCESS([] {
    const DeviceCapabilities* caps = nullptr;
    GetDeviceCapabilities(&caps);
    // The refused id 9 must leave the upcoming size at 4096, while level 50 is stored as 512
    // although no log hook is there to be told.
    bool ok = caps != nullptr && SetBufferSize(9) == -1 && SetTriggerLevel(50) == 0 &&
              BusPirateScope::Instance()->upcoming.bufferSize == 4096 &&
              BusPirateScope::Instance()->upcoming.triggerLevel == 512;
    HookRecorder::Install();  // a later SetCallbacks still works
    GetDeviceCapabilities(&caps);
    return ok && HookRecorder::Logs() == std::vector<std::string>{"GetDeviceCapabilities"};
  }());
}

TEST(Exports, NullOutPointersAreIgnored) {
  // These two return nothing, so the check is that the calls come back at all. Only
  // GetWavedeckSettings can report the null, with -1.
  GetDeviceCapabilities(nullptr);
  GetWavedeckInterfaceDescription(nullptr);
  EXPECT_EQ(GetWavedeckSettings(nullptr), -1);
}

// The module definition file the build writes for the DLL publishes what the
// compiled export list says: each stdcall export by both names at consecutive
// ordinals, the cdecl one by its plain name.
std::string ModuleDefinitionPath() { return VOLTLINK_DEF_FILE; }

TEST(ExportList, ModuleDefinitionFileMatchesTheList) {
  // Binary mode keeps the line endings as they are in the file, so a CRLF would count as a
  // difference from the expected text.
  std::ifstream in(ModuleDefinitionPath(), std::ios::binary);
  ASSERT_TRUE(in) << "cannot read " << ModuleDefinitionPath();
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string want = "LIBRARY voltlink.dll\nEXPORTS\n";
  int ordinal = 0;
  auto line = [&](const char* name) {
    // The ordinal is raised before it is printed, so the first name gets @1.
    want += "  " + std::string(name) + " @" + std::to_string(++ordinal) + "\n";
  };
  // Ordinals follow the order of the list: a stdcall export takes two in a row, plain name first.
  // Inserting an entry shifts every ordinal after it.
  for (const voltlink::ExportName& e : voltlink::kExportNames) {
    line(e.plain);
    if (e.stdcall) line(e.decorated);
  }
  // 19 stdcall exports with two names each and one cdecl export with one: 19 * 2 + 1 = 39.
  EXPECT_EQ(ordinal, 39);
  EXPECT_EQ(text, want) << ModuleDefinitionPath()
                        << " differs from src/host_interface/export_list.h";
}

// A lookup that hands out a distinct address for each name asked, except
// for one it pretends the library lacks.
struct FakeLibrary {
  // Left empty, it matches no export name and the library lacks nothing.
  std::string missing;
  std::vector<std::string> asked;
  // The addresses serve only as identities and are never called. The cell at index i belongs to
  // asked[i], so there must be at least as many cells as names asked; 64 leaves room for the 20
  // exports.
  char cells[64] = {};
  void* operator()(const char* name) {
    if (name == missing) return nullptr;
    asked.push_back(name);
    return &cells[asked.size() - 1];
  }
  // Finds the address handed out for a name, or null if that name was never asked for or was the
  // missing one.
  void* AnswerFor(const std::string& name) const {
    for (size_t i = 0; i < asked.size(); ++i)
      if (asked[i] == name) return const_cast<char*>(&cells[i]);
    return nullptr;
  }
};

// Brings function pointers of different types to one type, so they can be compared with the fake's
// addresses.
template <typename Fn>
void* Address(Fn fn) {
  return reinterpret_cast<void*>(fn);
}

TEST(ExportList, ResolvesEveryPointerByTheNamingAsked) {
  // The decorated suffix is the size of the stdcall arguments in bytes: five of 4 bytes give @20,
  // four give @16.
  struct Case {
    voltlink::ExportNaming naming;
    const char* setCallbacks;
    const char* storeCalibration;
  };
  for (const Case& c :
       {Case{voltlink::ExportNaming::kPlain, "SetCallbacks", "StoreCalibration"},
        Case{voltlink::ExportNaming::kDecorated, "SetCallbacks@20", "StoreCalibration@16"}}) {
    // Both are new for each naming, so pointers left from the first round cannot satisfy the
    // second.
    FakeLibrary library;
    voltlink::ExportTable table;
    EXPECT_EQ(voltlink::ResolveExports(table, library, c.naming), nullptr);
    EXPECT_EQ(library.asked.size(), 20u);
    EXPECT_EQ(Address(table.SetCallbacks), library.AnswerFor(c.setCallbacks));
    EXPECT_EQ(Address(table.StoreCalibration), library.AnswerFor(c.storeCalibration));
    // The cdecl export has one name only, whichever naming is asked for.
    EXPECT_EQ(Address(table.SomeFunction), library.AnswerFor("SomeFunction"));
    // Needed beside the comparison above, which would also hold if the name was never asked for
    // and both sides were null.
    EXPECT_NE(table.SomeFunction, nullptr);
  }
}

TEST(ExportList, NamesTheFirstExportTheLibraryLacks) {
  FakeLibrary library;
  library.missing = "SetTriggerMode@4";
  voltlink::ExportTable table;
  // The answer is the name as it was looked up, decoration included, so a caller can report it
  // directly.
  EXPECT_STREQ(voltlink::ResolveExports(table, library, voltlink::ExportNaming::kDecorated),
               "SetTriggerMode@4");
  EXPECT_EQ(table.SetTriggerMode, nullptr);
  // A failed resolve still leaves a pointer in the table for an export that was found, so a
  // non-null entry does not mean the whole table is usable.
  EXPECT_NE(table.SetTriggerLevel, nullptr);
}

}  // namespace
