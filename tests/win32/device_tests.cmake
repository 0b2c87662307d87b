# Win32 tests of the device link against the device emulator: the emulator is
# a native program, so each case runs through device_run.sh, which starts it,
# links its pty as COM<n> of the Wine prefix and runs the case under Wine.
# Every case has its own COM number, so the cases can run in parallel.
# The emulator comes from the native build (VOLTLINK_NATIVE_BUILD, set in the
# top CMakeLists.txt); the first case says so plainly when it is not built.
set(VOLTLINK_EMULATOR "${VOLTLINK_NATIVE_BUILD}/tools/emulator/voltlink-emulator"
    CACHE FILEPATH "The native device emulator the Wine device tests run")
add_test(NAME native_emulator_built
         COMMAND sh -c "test -x \"$0\" || { echo \"no device emulator at $0: build the native preset first (cmake --preset native && cmake --build build/native), or set VOLTLINK_EMULATOR\"; exit 1; }"
                 "${VOLTLINK_EMULATOR}")
set_tests_properties(native_emulator_built PROPERTIES LABELS "wine;device"
                     FIXTURES_SETUP voltlink_native_emulator)

add_executable(win32_device_tests device_test.cpp voltlink_dll.cpp ../common/hook_recorder.cpp)
target_include_directories(win32_device_tests PRIVATE ../common ../device
                           "${PROJECT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(win32_device_tests PRIVATE GTest::gmock GTest::gtest_main)
add_dependencies(win32_device_tests voltlink)

# A case that skips inside the program (GTEST_SKIP, its environment missing)
# counts as skipped, not passed; scripts/test fails on any skipped case.
function(voltlink_wine_device_test name)
  voltlink_test_com_port(wine_device.${name} com)
  add_test(NAME wine_device.${name}
           COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/device_run.sh"
                   $<TARGET_FILE:win32_device_tests> $<TARGET_FILE:voltlink> "${VOLTLINK_EMULATOR}"
                   ${com} WineDevice.${name} ${ARGN})
  set_tests_properties(wine_device.${name} PROPERTIES LABELS "wine;device" SKIP_RETURN_CODE 77
                       SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
                       TIMEOUT 90 FIXTURES_REQUIRED voltlink_native_emulator)
endfunction()

# The port layer alone (the Win32 platform code linked in), on a quiet line.
add_executable(win32_port_tests port_test.cpp)
target_link_libraries(win32_port_tests PRIVATE voltlink_platform voltlink_protocol GTest::gtest_main)
voltlink_test_com_port(wine_port.CancelEndsAQuietRead com)
add_test(NAME wine_port.CancelEndsAQuietRead
         COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/device_run.sh"
                 $<TARGET_FILE:win32_port_tests> $<TARGET_FILE:voltlink> "${VOLTLINK_EMULATOR}"
                 ${com} "Cancels/Win32Port.*" --silent)
set_tests_properties(wine_port.CancelEndsAQuietRead PROPERTIES LABELS "wine;device"
                     SKIP_RETURN_CODE 77 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
                     TIMEOUT 60 FIXTURES_REQUIRED voltlink_native_emulator)

voltlink_wine_device_test(HandshakeAndExitTraffic --wave ramp)
voltlink_wine_device_test(FreeRunDeliversTheRampWholeAndInOrder --bitbang --wave ramp)
voltlink_wine_device_test(NormalModeStartsEachBufferAtTheRisingEdge --bitbang --wave ramp)
voltlink_wine_device_test(SingleModeDeliversOneBuffer --bitbang --wave ramp)
voltlink_wine_device_test(SilenceIsNoFailureAndDisconnectStillIsPrompt --bitbang --silent-after 0.3)
voltlink_wine_device_test(UnpluggedDeviceEndsTheThreadAndTheNextConnectWorks
                          --replug --bitbang --hangup-after 0.5)

# The plug-in against each Bus Pirate model the emulator plays (the same
# scenarios as tests/models natively). The minute-long runs start first
# (COST) so they overlap the rest of the suite.
add_executable(win32_model_tests models_test.cpp com_port_writer.cpp voltlink_dll.cpp
                                 ../common/hook_recorder.cpp
                                 "${PROJECT_SOURCE_DIR}/tools/soak/stream_check.cpp")
target_include_directories(win32_model_tests PRIVATE ../common "${PROJECT_SOURCE_DIR}/src"
                           "${PROJECT_SOURCE_DIR}/tools/soak" "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(win32_model_tests PRIVATE GTest::gtest_main)
add_dependencies(win32_model_tests voltlink)

function(voltlink_wine_model_test name timeout)
  voltlink_test_com_port(wine_models.${name} com)
  add_test(NAME wine_models.${name}
           COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/device_run.sh"
                   $<TARGET_FILE:win32_model_tests> $<TARGET_FILE:voltlink> "${VOLTLINK_EMULATOR}"
                   ${com} WineModels.${name} ${ARGN})
  set_tests_properties(wine_models.${name} PROPERTIES LABELS "wine;models" SKIP_RETURN_CODE 77
                       SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
                       TIMEOUT ${timeout} COST 1000 FIXTURES_REQUIRED voltlink_native_emulator)
endfunction()

voltlink_wine_model_test(V3InWindowsBurstsFreeRunsAMinuteLosslessly 150
                         --wave ramp --burst-bytes 3968)
voltlink_wine_model_test(V4FreeRunsAMinuteLosslesslyAndItsRateIsLogged 150
                         --model v4 --wave ramp)
voltlink_wine_model_test(Bp5LegacyIsReportedSilentAndAV3ThenStreams 90
                         --replug --model bp5-legacy --max-time 8)
voltlink_wine_model_test(ALostAndAStrayByteHealWithinAFewSamples 90
                         --bitbang --wave ramp --drop-byte-at 20001 --insert-byte-at 40000)
voltlink_wine_model_test(ConnectAfterAnUnplugWithoutDisconnectStreamsAgain 90
                         --replug --bitbang --wave ramp --hangup-after 0.5)
# Connect right after Disconnect, through the v3's reboot (a slow one too)
# and the v4's return to its prompt; a first Connect as quick as before; a
# device a host left streaming.
voltlink_wine_model_test(V3ConnectsAtOnceAfterEachDisconnect 90 --wave ramp)
voltlink_wine_model_test(V3SlowToRebootConnectsAtOnceAfterEachDisconnect 90
                         --wave ramp --reset-ms 100)
voltlink_wine_model_test(V4ConnectsAtOnceAfterEachDisconnect 90 --model v4 --wave ramp)
voltlink_wine_model_test(FirstConnectAtThePromptTakesItsOldTime 60 --wave ramp)
voltlink_wine_model_test(FirstConnectInBitbangModeTakesItsOldTime 60 --bitbang --wave ramp)
voltlink_wine_model_test(ConnectToADeviceLeftStreamingByAnotherHost 60 --wave ramp)
