# Compile and link settings shared by every target of ours.
add_library(velto_defaults INTERFACE)
target_compile_options(velto_defaults INTERFACE
  -Wall -Wextra -Werror -fno-omit-frame-pointer)
target_link_options(velto_defaults INTERFACE -Wl,--build-id=sha1)

if(VELTO_SANITIZE STREQUAL "address")
  target_compile_options(velto_defaults INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  target_link_options(velto_defaults INTERFACE -fsanitize=address,undefined)
elseif(VELTO_SANITIZE STREQUAL "thread")
  target_compile_options(velto_defaults INTERFACE -fsanitize=thread)
  target_link_options(velto_defaults INTERFACE -fsanitize=thread)
elseif(VELTO_SANITIZE)
  message(FATAL_ERROR "VELTO_SANITIZE must be address, thread or empty")
endif()

# Every file NAME_test.cpp in the calling folder becomes the test program NAME_test,
# linked with LIBS. Its tests carry one label: LABELS (a single word), with "_tsan" added for the programs
# listed after TSAN and "_chromium" for NAME_chromium_test programs. (gtest_discover_tests
# keeps only the first of several labels, and ctest -L matches a regular expression, so
# "-L unit" also selects "unit_tsan" and "-L tsan" selects only those.)
function(velto_test_folder)
  cmake_parse_arguments(ARG "" "LABELS" "LIBS;TSAN" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    set(label ${ARG_LABELS})
    if(name IN_LIST ARG_TSAN)
      string(APPEND label _tsan)
    endif()
    if(name MATCHES "_chromium_test$")
      string(APPEND label _chromium)
    endif()
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE velto_defaults ${ARG_LIBS} GTest::gmock_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${label})
  endforeach()
endfunction()
