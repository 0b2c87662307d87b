# The COM number of every case that links a device into the suite's Wine
# prefix (dosdevices/com<n>). The cases run in parallel and both trees share
# the prefix, so no two may use one number; configuring fails when one does.
# Native cases (tests/devices, tests/capture, the demo) link
# their ports in folders of their own and need no entry.
set(VOLTLINK_TEST_COM_PORTS
  # tests/devices: the device link under Wine
  wine_device.HandshakeAndExitTraffic                                  21
  wine_device.FreeRunDeliversTheRampWholeAndInOrder                    22
  wine_device.NormalModeStartsEachBufferAtTheRisingEdge                23
  wine_device.SingleModeDeliversOneBuffer                              24
  wine_device.SilenceIsNoFailureAndDisconnectStillIsPrompt             25
  wine_device.UnpluggedDeviceEndsTheThreadAndTheNextConnectWorks       26
  wine_port.CancelEndsAQuietRead                                       37
  # tests/devices: the Win32 fault matrix; tests/soak: the soaks
  wine_faults.UnpluggedMidStream                                       27
  wine_faults.SilentFromTheStart                                       28
  wine_faults.StopsMidStream                                           29
  wine_faults.AnswersNearlyBbio                                        30
  wine_faults.AnswersTerminalChatter                                   31
  wine_faults.DisconnectTwiceAndWithoutConnect                         32
  wine_faults.ExportsBeforeSetCallbacks                                33
  soak_native_60s                                                      34
  soak_win32_60s                                                       34
  slow_host_native                                                     35
  slow_host_win32                                                      35
  wine_faults.UnpluggedAndPluggedBackIn                                36
  wine_faults.NeverStopsTalking                                        93
  # tests/devices: each Bus Pirate model under Wine
  wine_models.V3InWindowsBurstsFreeRunsAMinuteLosslessly               50
  wine_models.V4FreeRunsAMinuteLosslesslyAndItsRateIsLogged            51
  wine_models.Bp5LegacyIsRefusedWithTheAdviceAndAV3ThenStreams        52
  wine_models.ALostAndAStrayByteHealWithinAFewSamples                  53
  wine_models.ConnectAfterAnUnplugWithoutDisconnectStreamsAgain        54
  wine_models.V3ConnectsAtOnceAfterEachDisconnect                      55
  wine_models.V3SlowToRebootConnectsAtOnceAfterEachDisconnect          56
  wine_models.V4ConnectsAtOnceAfterEachDisconnect                      57
  wine_models.FirstConnectAtThePromptTakesItsOldTime                   58
  wine_models.FirstConnectInBitbangModeTakesItsOldTime                 59
  wine_models.ConnectToADeviceLeftStreamingByAnotherHost               60
  wine_models.Bp5SineOnItsPinAtItsLevelsAndFrequency                   61
  wine_models.Bp5EveryTriggerModeAndConnectAgain                       62
  wine_models.Bp5StaleErrorAndCutRepliesGiveNoWrongSample              63
  wine_models.Bp5UnpluggedThenAV3ConnectsWithoutDisconnect             64
  wine_models.V3WhoseFirstStreamByteComesAloneAndLateStreams           87
  wine_models.V4WhoseFirstStreamByteComesAloneAndLateStreams           88
  wine_models.V3StreamsThenFallsSilentAndTheLineSaysSo                 89
  wine_models.SlowSineStartsBuffersAtItsRisingCrossings                121
  wine_models.Bp5SlowSineStartsBuffersAtItsRisingCrossings             122
  # the faster links
  wine_models.Fast.prompt_1M_a_minute                                  100
  wine_models.Fast.prompt_2M_a_minute                                  101
  wine_models.Fast.bitbang_1M                                          102
  wine_models.Fast.bitbang_2M                                          103
  wine_models.Fast.left_streaming_2M                                   104
  wine_models.LeftFast.streaming_at_2M_then_period_0                   105
  wine_models.LeftFast.bitbang_at_2M_then_period_1                     106
  wine_models.LeftFast.prompt_at_1M_then_period_2                      107
  wine_models.SineAt1kHzOnThe49kAxis                                   108
  wine_models.SineAt2kHzOnThe89kAxis                                   109
  wine_models.V4AtAFastPeriodIsExplained                               110
  wine_models.Bp5AtAFastPeriodIsExplained                              111
  wine_models.PeriodChosenWhileConnectedTakesEffectAtTheNextConnect    112
  # bench/CMakeLists.txt: each benchmark script's short run (bench-device
  # natively also takes the next number, for its in-process device, in a
  # folder of its own)
  bench_device_short_native                                            40
  bench_device_short_win32                                             40
  bench_latency_short_native                                           42
  bench_latency_short_win32                                            42
  soak_short_native                                                    43
  bench_bp5_short_native                                               80
  bench_bp5_short_win32                                                80
  soak_short_win32                                                     43
  bench_link_short_native                                              116
  bench_link_short_win32                                               116
  bench_live_short_native                                              46
  # tests/scripts: a native soak run by a relative --out
  scripts_out_folder                                                   130
  bench_live_short_win32                                               46
  # tests/capture: the Win32 capture tool under Wine (run from the native tree),
  # the live page's cases too
  capture_e2e.interrupt_wine                                           44
  capture_e2e.wine_tool                                                45
  # a number no case maps: the -d COMn of a port that is not there
  capture_e2e.wine_tool.absent                                         250
  capture_live_wine.page                                               70
  capture_live_wine.trigger                                            71
  capture_live_wine.stop_single                                        72
  capture_live_wine.unplug                                             73
  capture_live_wine.foreign                                            74
  capture_live_wine.bp5                                                120
  capture_live_wine.states                                             90
  capture_live_wine.run_after_single                                   91
  capture_live_wine.level_limits                                       92
  capture_live_wine.cursors                                            123
  capture_live_wine.spectrum                                           94
  capture_live_wine.pretrigger                                         95
  capture_live_wine.reconnect                                          96
  capture_live_wine.disconnect                                         97
  capture_live_wine.bp5_log                                            98
  capture_live_wine.rate                                               124
)

# voltlink_test_com_port(<case> <out_var>): the case's number from the table.
function(voltlink_test_com_port case out_var)
  list(FIND VOLTLINK_TEST_COM_PORTS ${case} at)
  if(at EQUAL -1)
    message(FATAL_ERROR "No COM number for test case ${case}: add it to tests/com_ports.cmake")
  endif()
  math(EXPR at "${at} + 1")
  list(GET VOLTLINK_TEST_COM_PORTS ${at} number)
  set(${out_var} ${number} PARENT_SCOPE)
endfunction()

# One case per number. A soak's native twin links its port in a folder of its
# own, so it may share the number of its Win32 twin; anything else is a clash.
function(_voltlink_check_com_ports)
  set(seen "")
  set(pairs ${VOLTLINK_TEST_COM_PORTS})
  while(pairs)
    list(POP_FRONT pairs case number)
    string(REGEX REPLACE "_(native|win32)(_|$)" "\\2" owner "${case}")
    if(DEFINED _owner_of_${number} AND NOT _owner_of_${number} STREQUAL owner)
      message(FATAL_ERROR "COM${number} is given to both ${_owner_of_${number}} and ${case} "
                          "in tests/com_ports.cmake: give one of them a free number")
    endif()
    set(_owner_of_${number} "${owner}")
  endwhile()
endfunction()
_voltlink_check_com_ports()
