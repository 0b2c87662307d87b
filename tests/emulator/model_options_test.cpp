// Each model refuses the options it has no use for, with a message that
// names the option and the models it serves, and takes those it has.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "emulator_process.h"

namespace {

using emutest::Args;

emutest::RunResult RunBriefly(Args args) {
  args.insert(args.end(), {"--max-time", "0.2", "--log", "/dev/null"});
  return emutest::run_to_exit(args);
}

TEST(EmulatorModels, EachModelRefusesWhatItCannotPlay) {
  const struct {
    Args args;
    const char* option;
    const char* serves;  // the models the message names
  } cases[] = {
      {{"--model", "bp5", "--rate", "100"}, "--rate", "v3, v4"},
      {{"--model", "bp5", "--unpaced"}, "--unpaced", "v3, v4"},
      {{"--model", "bp5", "--bitbang"}, "--bitbang", "v3, v4"},
      {{"--model", "bp5", "--enter-after", "5"}, "--enter-after", "v3, v4"},
      {{"--model", "bp5", "--reply", "BBIO2"}, "--reply", "v3, v4, bp5-legacy"},
      {{"--model", "bp5", "--fifth-byte", "2"}, "--fifth-byte", "v3, v4, bp5-legacy"},
      {{"--model", "bp5", "--reply-from", "3"}, "--reply-from", "v3, v4, bp5-legacy"},
      {{"--model", "bp5", "--drop-byte-at", "3"}, "--drop-byte-at", "v3, v4"},
      {{"--model", "bp5", "--insert-byte-at", "3"}, "--insert-byte-at", "v3, v4"},
      {{"--model", "bp5-legacy", "--first-byte-late", "80"}, "--first-byte-late", "v3, v4"},
      {{"--model", "bp5", "--usb-packets"}, "--usb-packets", "v3"},
      {{"--model", "bp5-legacy", "--wave", "square"}, "--wave", "v3, v4, bp5"},
      {{"--model", "bp5-legacy", "--freq", "10"}, "--freq", "v3, v4, bp5"},
      {{"--model", "bp5-legacy", "--rate", "100"}, "--rate", "v3, v4"},
      {{"--model", "bp5-legacy", "--enter-after", "5"}, "--enter-after", "v3, v4"},
      {{"--model", "bp5-legacy", "--bitbang"}, "--bitbang", "v3, v4"},
      {{"--model", "bp5-legacy", "--hangup-after", "1"}, "--hangup-after", "v3, v4, bp5"},
      {{"--model", "bp5-legacy", "--silent-after", "1"}, "--silent-after", "v3, v4, bp5"},
      {{"--model", "v4", "--burst-bytes", "62"}, "--burst-bytes", "v3"},
      {{"--model", "v4", "--reset-ms", "10"}, "--reset-ms", "v3"},
      {{"--model", "bp5-legacy", "--reset-ms", "30"}, "--reset-ms", "v3"},
      {{"--model", "bp5", "--reset-ms", "30"}, "--reset-ms", "v3"},
      {{"--model", "bp5", "--reply-delay-ms", "5"}, "--reply-delay-ms", "v3, v4, bp5-legacy"},
      {{"--model", "bp5-legacy", "--uart-bridge", "U"}, "--uart-bridge", "v3, v4"},
      {{"--pin", "2"}, "--pin", "bp5"},
      {{"--model", "v4", "--service-ms", "2"}, "--service-ms", "bp5"},
      {{"--model", "v3", "--usb-frame-ms", "0"}, "--usb-frame-ms", "bp5"},
      {{"--model", "bp5-legacy", "--hardware", "6"}, "--hardware", "bp5"},
      {{"--error-at", "1"}, "--error-at", "bp5"},
      {{"--cut-at", "1"}, "--cut-at", "bp5"},
      {{"--stale-reply", "--model", "v4"}, "--stale-reply", "bp5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const emutest::RunResult o = RunBriefly(c.args);
    EXPECT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 2) << o.status;
    EXPECT_NE(o.err.find(c.option), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(std::string("(it serves --model ") + c.serves + ")"), std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("leave it out"), std::string::npos) << o.err;
  }
}

TEST(EmulatorModels, EachModelTakesWhatItPlays) {
  const Args cases[] = {
      {"--model",
       "bp5",
       "--pin",
       "7",
       "--service-ms",
       "0.5",
       "--usb-frame-ms",
       "0",
       "--hardware",
       "5xl",
       "--error-at",
       "3",
       "--cut-at",
       "4",
       "--stale-reply",
       "--wave",
       "square",
       "--freq",
       "5",
       "--amplitude",
       "100",
       "--offset",
       "400",
       "--noise",
       "3",
       "--hangup-after",
       "9",
       "--silent-after",
       "8",
       "--silent"},
      {"--model", "bp5-legacy", "--reply", "BBIO1", "--reply-from", "2", "--silent"},
      {"--model", "v4", "--rate", "7000", "--unpaced", "--wave", "ramp", "--ramp-mod", "64",
       "--drop-byte-at", "5", "--insert-byte-at", "7:aa", "--enter-after", "3", "--bitbang"},
      {"--model", "v3", "--usb-packets", "--fifth-byte", "2", "--hangup-after", "9", "--reset-ms",
       "40", "--reply-delay-ms", "1"},
      {"--model", "bp5-legacy", "--reply-delay-ms", "1"},
  };
  for (const Args& args : cases) {
    SCOPED_TRACE(args[1]);
    const emutest::RunResult o = RunBriefly(args);
    EXPECT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0) << o.status << " " << o.err;
  }
}

}  // namespace
