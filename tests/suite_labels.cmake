# Read by ctest with a test binary's tests (see vellumry_tests): gives the
# label `label` to every test of the suites `suites` of `binary`. A suite the
# binary does not hold (renamed, moved, or the binary not built) becomes a
# failing test with the label, so it cannot drop out of a run that selects
# by the label. Run with -P and `missing` set, this file is that test.
if(DEFINED missing)
  message(FATAL_ERROR "${missing}")
endif()
foreach(suite IN LISTS suites)
  set(found FALSE)
  foreach(test IN LISTS ${binary}_TESTS)
    if(test MATCHES "^([^/]+/)?${suite}\\.")
      set_tests_properties("${test}" PROPERTIES LABELS ${label})
      set(found TRUE)
    endif()
  endforeach()
  if(NOT found)
    if(DEFINED ${binary}_TESTS)
      set(why "${binary} holds no test suite ${suite}, which tests/CMakeLists.txt labels '${label}'")
    else()
      set(why "${binary}, whose suite ${suite} is labelled '${label}', is not built")
    endif()
    add_test("${binary}.${suite}.labelled_${label}" "${cmake}" "-Dmissing=${why}" -P "${CMAKE_CURRENT_LIST_FILE}")
    set_tests_properties("${binary}.${suite}.labelled_${label}" PROPERTIES LABELS ${label})
  endif()
endforeach()
