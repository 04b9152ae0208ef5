# The version resource's values. A build is a test release unless it carries the WebView2 loader (without it
# the program can't show its window), a release image to download, and is signed with the release's own
# certificate (scripts/release.sh says so once the certificate chains to the release's CA and a time stamp is
# asked for; never by the key, so anyone rebuilds the same file); the label shows in the file's properties and in
# SHA256SUMS.
option(UXA_RELEASE_CERTIFICATE "An official release: signed with the release's certificate and time-stamped (scripts/release.sh sets it)" OFF)

set(reasons "")
if(NOT UXA_WEBVIEW2_LOADER)
  list(APPEND reasons "no WebView2 loader, so it can't show its window")
endif()
if(NOT UXA_RELEASE_URL OR NOT UXA_RELEASE_SHA256)
  list(APPEND reasons "no Uxa image to download")
endif()
if(NOT UXA_RELEASE_CERTIFICATE)
  list(APPEND reasons "not signed with the release's certificate")
endif()

set(UXA_VERSION_NUMBERS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
if(reasons)
  list(JOIN reasons "; " why)
  set(UXA_TEST_RELEASE 1)
  set(UXA_DESCRIPTION "Uxa Setup (test release)")
  set(UXA_PRODUCT_VERSION "${PROJECT_VERSION} test release")
  set(UXA_SPECIAL_BUILD "Test release: ${why}")
else()
  set(UXA_TEST_RELEASE 0)
  set(UXA_DESCRIPTION "Uxa Setup")
  set(UXA_PRODUCT_VERSION "${PROJECT_VERSION}")
  set(UXA_SPECIAL_BUILD "")
endif()
configure_file(${CMAKE_SOURCE_DIR}/resources/version_resource.h.in ${CMAKE_BINARY_DIR}/generated/version_resource.h @ONLY)
