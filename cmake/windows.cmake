# The Windows program, cross-built with MinGW-w64 (cmake/mingw-w64-x86_64.cmake).
# Included by the top level when the target is Windows; the top level of the
# Linux build drives this build through its `windows` target.
#
# Only headers come from the Linux system: MinGW is pointed at a folder that
# holds nothing but links to Boost's and nlohmann-json's headers and to
# SQLite's public sqlite3.h (types and constants; the functions are Windows'
# own winsqlite3.dll, loaded at run time), so no other Linux header can be
# picked up by mistake. Nothing of them is linked.

enable_language(RC)

set(VEQ_VERSION 0.1.0.0)
if(NOT VEQ_PAGEPACK)
  message(FATAL_ERROR "VEQ_PAGEPACK: the native pagepack tool is needed to pack the page")
endif()

set(VEQ_SYSTEM_HEADERS ${CMAKE_BINARY_DIR}/header-links)
file(MAKE_DIRECTORY ${VEQ_SYSTEM_HEADERS})
foreach(lib boost nlohmann sqlite3.h)
  if(NOT EXISTS /usr/include/${lib})
    message(FATAL_ERROR
            "/usr/include/${lib} is missing (libboost-dev, nlohmann-json3-dev, libsqlite3-dev)")
  endif()
  file(CREATE_LINK /usr/include/${lib} ${VEQ_SYSTEM_HEADERS}/${lib} SYMBOLIC)
endforeach()

# The page and the icon as constant data, packed by the native tool.
set(PAGE_HTML ${CMAKE_BINARY_DIR}/page/page.html)
set(PAGE_CPP ${CMAKE_BINARY_DIR}/generated/embedded_data.cpp)
set(ICON_PNG ${CMAKE_SOURCE_DIR}/host/resources/icon.png)
add_custom_command(
  OUTPUT ${PAGE_HTML} ${PAGE_CPP}
  COMMAND ${VEQ_PAGEPACK} ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tools/pagefiles.txt
          ${PAGE_HTML} ${PAGE_CPP} ${ICON_PNG} ${CMAKE_BINARY_DIR}/page/page.d
  DEPENDS ${VEQ_PAGEPACK} ${CMAKE_SOURCE_DIR}/tools/pagefiles.txt ${ICON_PNG}
  DEPFILE ${CMAKE_BINARY_DIR}/page/page.d
  COMMENT "Packing the page"
  VERBATIM)

# The icon group: six sizes made from the one picture.
set(ICON_ICO ${CMAKE_BINARY_DIR}/resources/veqwin.ico)
add_custom_command(
  OUTPUT ${ICON_ICO}
  COMMAND bash ${CMAKE_SOURCE_DIR}/host/resources/make_ico.sh ${ICON_PNG} ${ICON_ICO}
          ${CMAKE_BINARY_DIR}/resources/sizes
  DEPENDS ${ICON_PNG} ${CMAKE_SOURCE_DIR}/host/resources/make_ico.sh
  COMMENT "Making the icon group"
  VERBATIM)
add_custom_target(veqwin_icon DEPENDS ${ICON_ICO})

add_library(veq_host STATIC ${VEQ_HOST_SOURCES} host/platform_win32.cpp host/sqlite_win32.cpp
                            ${PAGE_CPP})
target_include_directories(veq_host PUBLIC host)
target_include_directories(veq_host SYSTEM PUBLIC ${VEQ_SYSTEM_HEADERS})
# Windows 10 is the oldest system the program runs on.
target_compile_definitions(veq_host PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                           _WIN32_WINNT=0x0A00)
# Everything static, so the executable needs only Windows' own DLLs: with
# the -posix toolchain -static-libstdc++ -static-libgcc alone would still
# leave libwinpthread-1.dll.
target_link_options(veq_host PUBLIC -static)
# The automatic backups are gzip files: Debian's MinGW zlib, linked in (-static
# takes its libz.a).
target_link_libraries(veq_host PUBLIC ws2_32 mswsock z)

string(REPLACE "." "," VEQ_VERSION_COMMAS ${VEQ_VERSION})
# In a header: windres hands -D values through a shell that drops quotes.
file(WRITE ${CMAKE_BINARY_DIR}/resources/veqwin_version.h.in
     "#define VEQ_VERSION_COMMAS ${VEQ_VERSION_COMMAS}\n#define VEQ_VERSION_TEXT \"${VEQ_VERSION}\"\n")
configure_file(${CMAKE_BINARY_DIR}/resources/veqwin_version.h.in
               ${CMAKE_BINARY_DIR}/resources/veqwin_version.h COPYONLY)
add_executable(veqwin WIN32
  host/main.cpp
  host/window_webview2.cpp
  host/printers_win32.cpp
  host/resources/veqwin.rc)
add_dependencies(veqwin veqwin_icon)
set_source_files_properties(host/resources/veqwin.rc PROPERTIES
  OBJECT_DEPENDS "${ICON_ICO};${CMAKE_SOURCE_DIR}/host/resources/veqwin.manifest")
target_include_directories(veqwin PRIVATE ${CMAKE_BINARY_DIR}/resources
                                          ${CMAKE_SOURCE_DIR}/host/resources)
target_link_options(veqwin PRIVATE -municode -mwindows)
target_link_libraries(veqwin PRIVATE veq_host ole32 advapi32 user32 winspool)

# The shop gets the program without its debug sections and symbols (under
# half the size); they stay beside it in veqwin.exe.debug, which the
# stripped file names (.gnu_debuglink), so that gdb or addr2line can still
# read an address from a crash reported from a shop. Line tables for our own
# code go into it too.
target_compile_options(veq_host PUBLIC -g)
target_compile_options(veqwin PRIVATE -g)
find_program(VEQ_OBJCOPY x86_64-w64-mingw32-objcopy REQUIRED)
add_custom_command(TARGET veqwin POST_BUILD
  COMMAND ${VEQ_OBJCOPY} --only-keep-debug $<TARGET_FILE:veqwin> $<TARGET_FILE:veqwin>.debug
  COMMAND ${VEQ_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE:veqwin>.debug
          $<TARGET_FILE:veqwin>
  WORKING_DIRECTORY $<TARGET_FILE_DIR:veqwin>
  COMMENT "Keeping veqwin.exe's symbols in veqwin.exe.debug"
  VERBATIM)

add_subdirectory(host/tests/windows)
