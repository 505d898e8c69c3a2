# One interface target carries the warning and platform flags for every
# Kelvorn target, so a library or a test can never be built with a weaker set.
add_library(kelvorn_flags INTERFACE)
target_compile_options(kelvorn_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Wno-missing-field-initializers)
# GCC 12 reports false -Wrestrict overlaps inside std::string concatenation
# at -O2 and above (GCC bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(kelvorn_flags INTERFACE -Wno-restrict)
endif()
# clang 16 implements everything std::expected needs but still reports an
# older concepts level, which hides <expected> in libstdc++ 12 (the fuzz
# build uses clang).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 17)
  target_compile_options(kelvorn_flags INTERFACE -Wno-macro-redefined -D__cpp_concepts=202002L)
endif()
if(KELVORN_WERROR)
  target_compile_options(kelvorn_flags INTERFACE -Werror)
endif()
target_compile_definitions(kelvorn_flags INTERFACE
  $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>
  KELVORN_VERSION="${PROJECT_VERSION}")
target_include_directories(kelvorn_flags INTERFACE ${PROJECT_SOURCE_DIR})

if(WIN32)
  target_compile_definitions(kelvorn_flags INTERFACE
    WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 UNICODE _UNICODE
    # Boost words a socket's failure (a refused bind, a reset) in UTF-8
    # like every other text here, not in the ANSI code page.
    BOOST_SYSTEM_USE_UTF8)
  # One self-contained executable: no libstdc++, libgcc or winpthread DLLs
  # need to travel with it. No link time in the header and no build folder
  # in the code, so two builds of one commit give the same bytes.
  target_link_options(kelvorn_flags INTERFACE -static -static-libgcc -static-libstdc++
                      -Wl,--no-insert-timestamp)
  # The header-only libraries are reached through a link in the build
  # folder: kept as written (not resolved to /usr/include), their paths in
  # assertion texts are the same whether or not a compiler cache rewrote
  # the include folder.
  target_compile_options(kelvorn_flags INTERFACE -fno-canonical-system-headers
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
else()
  find_package(Threads REQUIRED)
  target_link_libraries(kelvorn_flags INTERFACE Threads::Threads)
  # Linked in, libstdc++ needs no loading, relocating or symbol binding at
  # start: a one-shot run (-scan-once, -who) starts in a fifth of the
  # instructions and with 25 fewer page faults.
  target_link_options(kelvorn_flags INTERFACE
    $<$<CONFIG:Release>:-static-libstdc++ -static-libgcc>)
endif()

if(KELVORN_ASAN)
  target_compile_options(kelvorn_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(kelvorn_flags INTERFACE -fsanitize=address,undefined)
endif()
if(KELVORN_TSAN)
  target_compile_options(kelvorn_flags INTERFACE -fsanitize=thread)
  target_link_options(kelvorn_flags INTERFACE -fsanitize=thread)
endif()

# kelvorn_test(name sources... LIBS libs...) builds one GoogleTest executable
# and registers it with CTest (under wine when cross-compiling).
function(kelvorn_test name)
  if(NOT KELVORN_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE kelvorn_flags ${T_LIBS} GTest::gtest GTest::gtest_main)
  if(WIN32)
    target_link_options(${name} PRIVATE -mconsole)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

# kelvorn_module(name LIBS libs... [PLATFORM_LIBS_WIN libs...] [PLATFORM_LIBS_LINUX libs...])
# builds the static library of one subsystem folder from its *.cpp files and
# those of its linux/ or win/ subfolder, and one test executable <name>_test
# from every *_test.cpp found there (tests whose name ends in
# _linux_test.cpp or _win_test.cpp live in the platform subfolders).
function(kelvorn_module name)
  cmake_parse_arguments(M "" "" "LIBS;LIBS_WIN;LIBS_LINUX;TEST_LIBS" ${ARGN})
  set(platform linux)
  if(WIN32)
    set(platform win)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/${platform}/*.cpp)
  set(tests ${srcs})
  list(FILTER srcs EXCLUDE REGEX "(_test|_fuzz|_bench|main)\\.cpp$")
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  add_library(kelvorn_${name} STATIC ${srcs})
  target_link_libraries(kelvorn_${name} PUBLIC kelvorn_flags ${M_LIBS})
  if(WIN32)
    target_link_libraries(kelvorn_${name} PUBLIC ${M_LIBS_WIN})
  else()
    target_link_libraries(kelvorn_${name} PUBLIC ${M_LIBS_LINUX})
  endif()
  if(tests)
    kelvorn_test(${name}_test SOURCES ${tests} LIBS kelvorn_${name} ${M_TEST_LIBS})
  endif()
endfunction()

# kelvorn_shares_loopback(test...): the suites that start kelvorn scan every
# listener in the namespace, and so also probe the test servers of suites
# that count the connections they receive. Such suites never run at the
# same time.
function(kelvorn_shares_loopback)
  foreach(t ${ARGN})
    if(TEST ${t})
      set_tests_properties(${t} PROPERTIES RESOURCE_LOCK loopback_listeners)
    endif()
  endforeach()
endfunction()
