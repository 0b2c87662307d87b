# Win32 tests of the device link against the device emulator: the emulator is
# a native program, so each case runs through device_run.sh, which starts it,
# links its pty as COM<n> of the Wine prefix and runs the case under Wine.
# Every case has its own COM number, so the cases can run in parallel.
set(VOLTLINK_EMULATOR "${PROJECT_SOURCE_DIR}/build/native/tools/emulator/voltlink-emulator"
    CACHE FILEPATH "The native device emulator the Wine device tests run")

add_executable(win32_device_tests device_test.cpp voltlink_dll.cpp ../common/hook_recorder.cpp)
target_include_directories(win32_device_tests PRIVATE ../common ../device
                           "${PROJECT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(win32_device_tests PRIVATE GTest::gmock GTest::gtest_main)
add_dependencies(win32_device_tests voltlink)

function(voltlink_wine_device_test name com)
  add_test(NAME wine_device.${name}
           COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/device_run.sh"
                   $<TARGET_FILE:win32_device_tests> $<TARGET_FILE:voltlink> "${VOLTLINK_EMULATOR}"
                   ${com} WineDevice.${name} ${ARGN})
  set_tests_properties(wine_device.${name} PROPERTIES LABELS "wine;device" SKIP_RETURN_CODE 77
                       TIMEOUT 90)
endfunction()

voltlink_wine_device_test(HandshakeAndExitTraffic 21 --wave ramp)
voltlink_wine_device_test(FreeRunDeliversTheRampWholeAndInOrder 22 --bitbang --wave ramp)
voltlink_wine_device_test(NormalModeStartsEachBufferAtTheRisingEdge 23 --bitbang --wave ramp)
voltlink_wine_device_test(SingleModeDeliversOneBuffer 24 --bitbang --wave ramp)
voltlink_wine_device_test(SilenceIsNoFailureAndDisconnectStillIsPrompt 25 --bitbang --silent-after 0.3)
voltlink_wine_device_test(UnpluggedDeviceEndsTheThreadAndTheNextConnectWorks 26
                          --replug --bitbang --hangup-after 0.5)

# The plug-in against each Bus Pirate model the emulator plays (the same
# scenarios as tests/models natively). The minute-long runs start first
# (COST) so they overlap the rest of the suite.
add_executable(win32_model_tests models_test.cpp voltlink_dll.cpp ../common/hook_recorder.cpp
                                 "${PROJECT_SOURCE_DIR}/tools/soak/stream_check.cpp")
target_include_directories(win32_model_tests PRIVATE ../common "${PROJECT_SOURCE_DIR}/src"
                           "${PROJECT_SOURCE_DIR}/tools/soak" "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(win32_model_tests PRIVATE GTest::gtest_main)
add_dependencies(win32_model_tests voltlink)

function(voltlink_wine_model_test name com timeout)
  add_test(NAME wine_models.${name}
           COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/device_run.sh"
                   $<TARGET_FILE:win32_model_tests> $<TARGET_FILE:voltlink> "${VOLTLINK_EMULATOR}"
                   ${com} WineModels.${name} ${ARGN})
  set_tests_properties(wine_models.${name} PROPERTIES LABELS "wine;models" SKIP_RETURN_CODE 77
                       TIMEOUT ${timeout} COST 1000)
endfunction()

voltlink_wine_model_test(V3InWindowsBurstsFreeRunsAMinuteLosslessly 50 150
                         --wave ramp --burst-bytes 3968)
voltlink_wine_model_test(V4FreeRunsAMinuteLosslesslyAndItsRateIsLogged 51 150
                         --model v4 --wave ramp)
voltlink_wine_model_test(Bp5LegacyIsReportedSilentAndAV3ThenStreams 52 90
                         --replug --model bp5-legacy --max-time 8)
voltlink_wine_model_test(ALostAndAStrayByteHealWithinAFewSamples 53 90
                         --bitbang --wave ramp --drop-byte-at 20001 --insert-byte-at 40000)
voltlink_wine_model_test(ConnectAfterAnUnplugWithoutDisconnectStreamsAgain 54 90
                         --replug --bitbang --wave ramp --hangup-after 0.5)
