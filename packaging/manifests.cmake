# Writes the winget and Scoop manifests of one release from its version, the
# address of its zip and the zip's SHA-256.
#
#   cmake -DVERSION=1.2.0 -DZIP_URL=... -DZIP_SHA256=... -DHOMEPAGE=... -DOUT=dir
#         -P packaging/manifests.cmake
#
# winget wants the three files in a folder named after the version:
# OUT/winget/Orvane.Kelvorn/VERSION/, as the community repository lays them
# out. Scoop takes one file: OUT/scoop/kelvorn.json.
foreach(var VERSION ZIP_URL ZIP_SHA256 HOMEPAGE OUT)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "manifests.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT ZIP_SHA256 MATCHES "^[0-9A-Fa-f]+$")
  message(FATAL_ERROR "manifests.cmake: ZIP_SHA256 is not a hexadecimal hash")
endif()
string(LENGTH "${ZIP_SHA256}" hash_length)
if(NOT hash_length EQUAL 64)
  message(FATAL_ERROR "manifests.cmake: ZIP_SHA256 is not a SHA-256")
endif()

set(PROJECT_VERSION "${VERSION}")
set(KELVORN_ZIP_URL "${ZIP_URL}")
set(KELVORN_HOMEPAGE "${HOMEPAGE}")
# The hash in capitals for winget, as its own tools write it; in small
# letters for Scoop.
string(TOUPPER "${ZIP_SHA256}" KELVORN_ZIP_SHA256)

set(here "${CMAKE_CURRENT_LIST_DIR}")
set(winget "${OUT}/winget/Orvane.Kelvorn/${VERSION}")
foreach(name Orvane.Kelvorn Orvane.Kelvorn.installer Orvane.Kelvorn.locale.en-US)
  configure_file("${here}/winget/${name}.yaml.in" "${winget}/${name}.yaml" @ONLY NEWLINE_STYLE LF)
endforeach()
string(TOLOWER "${ZIP_SHA256}" KELVORN_ZIP_SHA256)
configure_file("${here}/scoop/kelvorn.json.in" "${OUT}/scoop/kelvorn.json" @ONLY NEWLINE_STYLE LF)
