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

# Compile time goes mostly into the same few large headers (nlohmann-json,
# Boost.Asio and Beast, GoogleTest), read again by every source. Each build
# compiles them once into a precompiled header that the libraries marked
# HEAVY_HEADERS and every test executable start from, and a test
# executable's sources are compiled a few at a time in one unit (a unity
# build), so those headers are read once per batch rather than per file.
option(KELVORN_PCH "Precompile the large third-party headers once per build" ON)
option(KELVORN_UNITY "Compile each test executable's sources in batches" ON)
set(KELVORN_UNITY_BATCH 6 CACHE STRING "Test sources compiled together in one unit")

# The precompiled header of the libraries (kind LIB) or of the tests (TEST),
# made once by a target of its own and reused by every other: the flags of
# kelvorn_flags are the same for all of them, which reuse requires.
function(kelvorn_precompiled_target kind)
  set(target kelvorn_pch_${kind})
  if(TARGET ${target})
    return()
  endif()
  set(anchor ${CMAKE_BINARY_DIR}/pch/${kind}.cpp)
  file(WRITE ${anchor} "// Only here to give the precompiled header a target.\n")
  add_library(${target} STATIC ${anchor})
  target_link_libraries(${target} PRIVATE kelvorn_flags nlohmann_json::nlohmann_json)
  set(headers <algorithm> <chrono> <cstdint> <expected> <functional> <map> <memory> <mutex>
              <optional> <span> <string> <string_view> <unordered_map> <vector>
              <nlohmann/json.hpp>)
  if(kind STREQUAL "TEST")
    target_link_libraries(${target} PRIVATE GTest::gtest)
    list(APPEND headers <gtest/gtest.h>)
  endif()
  # Boost.Asio brings windows.h with it on Windows, whose macros must reach
  # only the files that ask for them.
  if(NOT WIN32)
    target_link_libraries(${target} PRIVATE Boost::headers)
    list(APPEND headers <boost/asio.hpp> <boost/beast/core.hpp> <boost/beast/http.hpp>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# kelvorn_compile_together(target [TEST]): the target starts from the
# precompiled header of its kind, and a test executable is built in batches.
function(kelvorn_compile_together target)
  set(kind LIB)
  if(ARGN STREQUAL "TEST")
    set(kind TEST)
    if(KELVORN_UNITY)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                            UNITY_BUILD_BATCH_SIZE ${KELVORN_UNITY_BATCH})
      # GCC 12 at -O3 sees through more of std::string's concatenation in a
      # large unit and then warns about copies that cannot happen (GCC bugs
      # 105329 and 105651); only the tests' own code is compiled this way.
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow
                                                       -Wno-stringop-overread)
      endif()
    endif()
  endif()
  if(KELVORN_PCH)
    kelvorn_precompiled_target(${kind})
    target_precompile_headers(${target} REUSE_FROM kelvorn_pch_${kind})
  endif()
endfunction()

# kelvorn_test(name sources... LIBS libs...) builds one GoogleTest executable
# and registers it with CTest (under wine when cross-compiling).
function(kelvorn_test name)
  if(NOT KELVORN_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE kelvorn_flags ${T_LIBS} GTest::gtest GTest::gtest_main)
  kelvorn_compile_together(${name} TEST)
  if(WIN32)
    target_link_options(${name} PRIVATE -mconsole)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

# kelvorn_module(name [HEAVY_HEADERS] LIBS libs... [PLATFORM_LIBS_WIN libs...] [PLATFORM_LIBS_LINUX libs...])
# builds the static library of one subsystem folder from its *.cpp files and
# those of its linux/ or win/ subfolder, and one test executable <name>_test
# from every *_test.cpp found there (tests whose name ends in
# _linux_test.cpp or _win_test.cpp live in the platform subfolders).
# HEAVY_HEADERS: most of the library's sources read nlohmann-json (or
# Boost), so they start from the precompiled headers.
function(kelvorn_module name)
  cmake_parse_arguments(M "HEAVY_HEADERS" "" "LIBS;LIBS_WIN;LIBS_LINUX;TEST_LIBS" ${ARGN})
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
  # On Windows the precompiled header holds no Boost, so a library gains
  # little from it, and GCC 12 at -O3 then warns falsely about string copies.
  if(M_HEAVY_HEADERS AND NOT WIN32)
    kelvorn_compile_together(kelvorn_${name})
  endif()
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
