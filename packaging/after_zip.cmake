# Runs after CPack has written the zip: the checksum file beside it, and the
# package manifests that name the zip's address and hash.
list(FILTER CPACK_PACKAGE_FILES INCLUDE REGEX "\\.zip$")
list(LENGTH CPACK_PACKAGE_FILES count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one zip, got: ${CPACK_PACKAGE_FILES}")
endif()
# The zip is still in CPack's work folder; it is copied, unchanged, to the
# package folder after this script, and everything else goes there too.
set(dir "${CPACK_PACKAGE_DIRECTORY}")
get_filename_component(zip "${CPACK_PACKAGE_FILES}" NAME)
file(SHA256 "${CPACK_PACKAGE_FILES}" hash)
# The format sha256sum -c and most checkers read: hash, two blanks, name.
file(WRITE "${dir}/SHA256SUMS" "${hash}  ${zip}\n")

set(VERSION "${CPACK_PACKAGE_VERSION}")
set(ZIP_URL "${CPACK_KELVORN_DOWNLOAD_URL}/${zip}")
set(ZIP_SHA256 "${hash}")
set(HOMEPAGE "${CPACK_KELVORN_HOMEPAGE}")
set(OUT "${dir}/packaging")
include("${CMAKE_CURRENT_LIST_DIR}/manifests.cmake")
message(STATUS "release: SHA256SUMS and packaging/ in ${dir}")
