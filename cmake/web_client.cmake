# Builds the web client with Vite into this build tree; the embedded-asset
# step compiles the result into the executable.
set(KV_WEB_DIST "${CMAKE_BINARY_DIR}/web-dist")
file(GLOB_RECURSE KV_WEB_SOURCES CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/web/*.ts" "${PROJECT_SOURCE_DIR}/web/*.tsx"
  "${PROJECT_SOURCE_DIR}/web/*.css" "${PROJECT_SOURCE_DIR}/web/*.html")
list(FILTER KV_WEB_SOURCES EXCLUDE REGEX "\\.test\\.tsx?$")
add_custom_command(
  OUTPUT "${KV_WEB_DIST}/index.html"
  COMMAND ${CMAKE_COMMAND} -E env "KV_CORE_BASE_URL=${KV_CORE_BASE_URL}"
          npx vite build --logLevel warn --outDir "${KV_WEB_DIST}" --emptyOutDir
  WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
  DEPENDS ${KV_WEB_SOURCES} "${PROJECT_SOURCE_DIR}/vite.config.ts" "${PROJECT_SOURCE_DIR}/package-lock.json"
  COMMENT "Building the web client"
  VERBATIM)
add_custom_target(web_client DEPENDS "${KV_WEB_DIST}/index.html")

set(KV_ASSETS_CPP "${CMAKE_BINARY_DIR}/generated/embedded_asset_table.cpp")
add_custom_command(
  OUTPUT "${KV_ASSETS_CPP}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/generated"
  COMMAND generate_assets "${KV_WEB_DIST}" "${KV_ASSETS_CPP}"
  DEPENDS generate_assets "${KV_WEB_DIST}/index.html"
  COMMENT "Compressing and embedding the web client"
  VERBATIM)
add_library(kv_embedded STATIC "${KV_ASSETS_CPP}")
target_include_directories(kv_embedded PUBLIC "${PROJECT_SOURCE_DIR}/config")
