# Third-party pieces. Everything comes from Debian packages; the Windows
# cross build takes header-only libraries from the same system folders and
# builds GoogleTest from the sources Debian ships.
if(WIN32)
  # Header-only libraries live in the host's include folder, which the cross
  # compiler does not search by itself. Expose them through an imported
  # target rather than adding /usr/include globally (that would pull in the
  # host's C library headers).
  set(KELVORN_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${KELVORN_HOST_HEADERS})
  foreach(dir nlohmann boost)
    if(NOT EXISTS ${KELVORN_HOST_HEADERS}/${dir})
      file(CREATE_LINK /usr/include/${dir} ${KELVORN_HOST_HEADERS}/${dir} SYMBOLIC)
    endif()
  endforeach()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${KELVORN_HOST_HEADERS})
  add_library(Boost::headers INTERFACE IMPORTED)
  target_include_directories(Boost::headers SYSTEM INTERFACE ${KELVORN_HOST_HEADERS})
  if(KELVORN_TESTS)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  endif()
else()
  find_package(nlohmann_json 3.11 REQUIRED)
  find_package(Boost 1.81 REQUIRED CONFIG COMPONENTS headers)
  find_package(CURL REQUIRED)
  if(KELVORN_TESTS)
    find_package(GTest REQUIRED)
  endif()
endif()
