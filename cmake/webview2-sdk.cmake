# The WebView2 SDK (NuGet package Microsoft.Web.WebView2), fetched when the
# Windows build is configured: one pinned version, checked against its
# recorded SHA-512, kept in a download cache outside the source tree and
# unpacked into the build folder. Nothing of it is committed.
#
# Sets:
#   KELO_WEBVIEW2_INCLUDE  WebView2.h (with a case shim for mingw's headers)
#   KELO_WEBVIEW2_LOADER   the x64 WebView2Loader.dll, shipped beside KeloOffice.exe
#   KELO_WEBVIEW2_LICENSE  the package's licence text
#
# KELO_DOWNLOAD_CACHE (cache variable, default $XDG_CACHE_HOME/kelo-office or
# ~/.cache/kelo-office) holds the package between builds and `make clean`.

set(KELO_WEBVIEW2_VERSION 1.0.4314.35)
set(KELO_WEBVIEW2_SHA512
    70e6a256a3f7066407327c46a59cc034cdb6b545e0c9cae2b322478c818dcc868cb26f225e3ecac7e71e620f916d8c09b734f4d3da9f7054e872f54b63e7a433)

if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(kelo_default_cache $ENV{XDG_CACHE_HOME}/kelo-office)
else()
  set(kelo_default_cache $ENV{HOME}/.cache/kelo-office)
endif()
set(KELO_DOWNLOAD_CACHE ${kelo_default_cache} CACHE PATH "downloaded SDK packages, kept between builds")

set(kelo_name microsoft.web.webview2.${KELO_WEBVIEW2_VERSION}.nupkg)
set(kelo_package ${KELO_DOWNLOAD_CACHE}/${kelo_name})
set(kelo_url https://api.nuget.org/v3-flatcontainer/microsoft.web.webview2/${KELO_WEBVIEW2_VERSION}/${kelo_name})

# A cached package is used only while it still matches the recorded hash.
if(EXISTS ${kelo_package})
  file(SHA512 ${kelo_package} kelo_cached_hash)
  if(NOT kelo_cached_hash STREQUAL KELO_WEBVIEW2_SHA512)
    message(STATUS "WebView2 SDK: the cached package does not match its SHA-512, fetching it again")
    file(REMOVE ${kelo_package})
  endif()
endif()
if(NOT EXISTS ${kelo_package})
  message(STATUS "WebView2 SDK: downloading ${kelo_url}")
  file(MAKE_DIRECTORY ${KELO_DOWNLOAD_CACHE})
  # Into a temporary name first: a broken download never sits in the cache.
  file(DOWNLOAD ${kelo_url} ${kelo_package}.part TLS_VERIFY ON STATUS kelo_status
       EXPECTED_HASH SHA512=${KELO_WEBVIEW2_SHA512})
  list(GET kelo_status 0 kelo_code)
  if(NOT kelo_code EQUAL 0)
    file(REMOVE ${kelo_package}.part)
    list(GET kelo_status 1 kelo_text)
    message(FATAL_ERROR "WebView2 SDK: download of ${kelo_url} failed: ${kelo_text}")
  endif()
  file(RENAME ${kelo_package}.part ${kelo_package})
endif()

set(kelo_sdk ${CMAKE_BINARY_DIR}/webview2-sdk/${KELO_WEBVIEW2_VERSION})
if(NOT EXISTS ${kelo_sdk}/build/native/include/WebView2.h)
  file(ARCHIVE_EXTRACT INPUT ${kelo_package} DESTINATION ${kelo_sdk}
       PATTERNS build/native/include/* build/native/x64/WebView2Loader.dll LICENSE.txt)
endif()

# WebView2.h includes "EventToken.h"; mingw-w64 ships it as eventtoken.h, and
# this file system tells the two apart.
set(kelo_shim ${CMAKE_BINARY_DIR}/webview2-sdk/shim)
file(WRITE ${kelo_shim}/EventToken.h.in "#pragma once\n#include <eventtoken.h>\n")
configure_file(${kelo_shim}/EventToken.h.in ${kelo_shim}/EventToken.h COPYONLY)

set(KELO_WEBVIEW2_INCLUDE ${kelo_sdk}/build/native/include ${kelo_shim})
set(KELO_WEBVIEW2_LOADER ${kelo_sdk}/build/native/x64/WebView2Loader.dll)
set(KELO_WEBVIEW2_LICENSE ${kelo_sdk}/LICENSE.txt)

# The runtime these headers were made for, CORE_WEBVIEW_TARGET_PRODUCT_VERSION
# of WebView2EnvironmentOptions.h (a header that needs MSVC's WRL, so it is
# read here rather than included): the runtime double's own version. The
# oldest runtime the program accepts is older, and stated in its code
# (kMinimumRuntimeVersion).
file(STRINGS ${kelo_sdk}/build/native/include/WebView2EnvironmentOptions.h kelo_target_line
     REGEX "^#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION ")
if(NOT kelo_target_line MATCHES "L\"([0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+)\"")
  message(FATAL_ERROR "WebView2 SDK: WebView2EnvironmentOptions.h has no CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
endif()
set(KELO_WEBVIEW2_TARGET_RUNTIME_VERSION ${CMAKE_MATCH_1})
message(STATUS "WebView2 SDK ${KELO_WEBVIEW2_VERSION}: headers for runtime ${KELO_WEBVIEW2_TARGET_RUNTIME_VERSION}")
