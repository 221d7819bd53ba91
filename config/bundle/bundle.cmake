# The desktop bundle: a desktop entry and the product icon in the hicolor
# theme. Only `cmake --install` uses them; the app itself needs neither.
pkg_check_modules(PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
add_executable(render_icon "${CMAKE_CURRENT_LIST_DIR}/render_icon.cpp")
target_link_libraries(render_icon PRIVATE kv_config PkgConfig::PIXBUF)

set(KV_BUNDLE_DIR "${CMAKE_BINARY_DIR}/bundle")
# Exec names the installed executable by its absolute path, so the menu
# starts it from any prefix, on the search path or not. The prefix is known
# only when installing (`cmake --install --prefix`), so it is filled in then.
set(KV_EXEC_PLACEHOLDER "__KV_INSTALLED_EXECUTABLE__")
configure_file("${CMAKE_CURRENT_LIST_DIR}/desktop-entry.in" "${KV_BUNDLE_DIR}/${KV_APP_IDENTIFIER}.desktop.in" @ONLY)
install(CODE "
  file(READ \"${KV_BUNDLE_DIR}/${KV_APP_IDENTIFIER}.desktop.in\" entry)
  set(executable \"\${CMAKE_INSTALL_PREFIX}/bin/kestravale-desktop\")
  if(executable MATCHES \" \")
    set(executable \"\\\"\${executable}\\\"\")
  endif()
  string(REPLACE \"${KV_EXEC_PLACEHOLDER}\" \"\${executable}\" entry \"\${entry}\")
  set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/${KV_APP_IDENTIFIER}.desktop\")
  message(STATUS \"Installing: \${target}\")
  file(WRITE \"\${target}\" \"\${entry}\")
")

set(KV_ICON_FILES "")
foreach(size 32 128 256)
  set(icon "${KV_BUNDLE_DIR}/icons/${size}/${KV_APP_IDENTIFIER}.png")
  add_custom_command(
    OUTPUT "${icon}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${KV_BUNDLE_DIR}/icons/${size}"
    COMMAND render_icon ${size} "${icon}"
    DEPENDS render_icon
    VERBATIM)
  list(APPEND KV_ICON_FILES "${icon}")
  install(FILES "${icon}" DESTINATION "share/icons/hicolor/${size}x${size}/apps")
endforeach()
add_custom_target(bundle_icons ALL DEPENDS ${KV_ICON_FILES})
