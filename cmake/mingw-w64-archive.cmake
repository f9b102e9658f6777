# libarchive and lhasa for the Windows program: built from Debian's sources
# of the versions the Linux build uses, libarchive with liblzma and libbz2, by
# mingw-w64-archive-deps.sh into this build folder (once: a later configure
# finds it built), and linked statically with them and zlib. Gives the
# targets LibArchive::LibArchive, as find_package(LibArchive) does, and
# Lhasa::Lhasa.
set(TIDY_ARCHIVE_DEPS ${CMAKE_BINARY_DIR}/archive-deps)
if(NOT TIDY_MINGW_TRIPLET)
  message(FATAL_ERROR "libarchive for Windows needs a mingw-w64 toolchain file of cmake/")
endif()
execute_process(
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-archive-deps.sh ${TIDY_MINGW_TRIPLET} ${TIDY_ARCHIVE_DEPS}
  RESULT_VARIABLE archive_deps_status)
if(NOT archive_deps_status EQUAL 0)
  message(FATAL_ERROR "libarchive for ${TIDY_MINGW_TRIPLET} could not be built (see above); "
                      "-DTIDY_LIBARCHIVE=OFF builds the program without it")
endif()
add_library(LibArchive::LibArchive STATIC IMPORTED)
set_target_properties(LibArchive::LibArchive PROPERTIES
  IMPORTED_LOCATION ${TIDY_ARCHIVE_DEPS}/lib/libarchive.a
  INTERFACE_INCLUDE_DIRECTORIES ${TIDY_ARCHIVE_DEPS}/include
  INTERFACE_COMPILE_DEFINITIONS "LIBARCHIVE_STATIC;LZMA_API_STATIC"
  INTERFACE_LINK_LIBRARIES "${TIDY_ARCHIVE_DEPS}/lib/liblzma.a;${TIDY_ARCHIVE_DEPS}/lib/libbz2.a;ZLIB::ZLIB")
set(LibArchive_FOUND TRUE)
add_library(Lhasa::Lhasa STATIC IMPORTED)
set_target_properties(Lhasa::Lhasa PROPERTIES
  IMPORTED_LOCATION ${TIDY_ARCHIVE_DEPS}/lib/liblhasa.a
  INTERFACE_INCLUDE_DIRECTORIES ${TIDY_ARCHIVE_DEPS}/include/liblhasa-1.0)
set(Lhasa_FOUND TRUE)
