# The install kit: `cmake --install <build> --prefix <folder>` fills <folder> with the
# installer program and, in <folder>/Kit, the product tree the installer copies to /opt/kavro.
# Each program of the suite is one line below; a target not built (yet) is left out.
# `cmake --build <build> --target kit` builds just these (end of this file).
set(KAVRO_KIT Kit)

set(KAVRO_KIT_PROGRAMS
  KavroService KavroMonitor Kavro KavroStatusItem KavroUninstaller KavroWidget GetKavroInfo
  kavro-appliance-key)
set(KAVRO_KIT_LIBEXEC kavro-root-runner kavro-cmi-helper)
set(KAVRO_KIT_LIBRARIES KavroCore KavroEXIFSupport KavroCMI)
set(KAVRO_KIT_PLUGINS TigerFolderWatch LeopardFolderWatch)

function(kavro_kit_install destination)
  foreach(target IN LISTS ARGN)
    if(TARGET ${target})
      # Installed programs find the suite's library in /opt/kavro/lib.
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
      install(TARGETS ${target} RUNTIME DESTINATION ${destination} LIBRARY DESTINATION ${destination})
    endif()
  endforeach()
endfunction()

kavro_kit_install(${KAVRO_KIT}/bin ${KAVRO_KIT_PROGRAMS})
kavro_kit_install(${KAVRO_KIT}/libexec ${KAVRO_KIT_LIBEXEC})
kavro_kit_install(${KAVRO_KIT}/lib ${KAVRO_KIT_LIBRARIES})
kavro_kit_install(${KAVRO_KIT}/plugins ${KAVRO_KIT_PLUGINS})
install(DIRECTORY ${PROJECT_BINARY_DIR}/share/kavro DESTINATION ${KAVRO_KIT}/share)
install(FILES ${PROJECT_SOURCE_DIR}/privileged/polkit/org.kavro.root-runner.policy DESTINATION ${KAVRO_KIT}/polkit)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/installer/kit/doc DESTINATION ${KAVRO_KIT}/share)

# The product's icon for the desktop entries, in the hicolor theme's layout: the SVG as it is
# and the PNG sizes rendered from it at build time.
find_package(Qt6 REQUIRED COMPONENTS Gui Svg)
add_executable(kavro-render-icons ${PROJECT_SOURCE_DIR}/installer/kit/RenderIcons.cpp)
target_link_libraries(kavro-render-icons PRIVATE Qt6::Gui Qt6::Svg)
set(KAVRO_ICON_SOURCE ${PROJECT_SOURCE_DIR}/installer/kit/icons/kavro.svg)
set(KAVRO_ICON_THEME ${PROJECT_BINARY_DIR}/share/icons/hicolor)
add_custom_command(OUTPUT ${KAVRO_ICON_THEME}/256x256/apps/kavro.png ${KAVRO_ICON_THEME}/scalable/apps/kavro.svg
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:kavro-render-icons> ${KAVRO_ICON_SOURCE} ${KAVRO_ICON_THEME} kavro
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KAVRO_ICON_THEME}/scalable/apps
  COMMAND ${CMAKE_COMMAND} -E copy ${KAVRO_ICON_SOURCE} ${KAVRO_ICON_THEME}/scalable/apps/kavro.svg
  DEPENDS kavro-render-icons ${KAVRO_ICON_SOURCE})
add_custom_target(kavro-icons ALL DEPENDS ${KAVRO_ICON_THEME}/256x256/apps/kavro.png)
install(DIRECTORY ${PROJECT_BINARY_DIR}/share/icons DESTINATION ${KAVRO_KIT}/share)

# The installer sits beside its kit and takes the suite's library from it.
if(TARGET KavroInstaller)
  set_target_properties(KavroInstaller PROPERTIES INSTALL_RPATH "$ORIGIN/${KAVRO_KIT}/lib")
  install(TARGETS KavroInstaller RUNTIME DESTINATION .)
endif()

# `cmake --build <build> --target kit` builds what the kit holds and nothing else (no test), for
# `cmake --install` after it.
add_custom_target(kit)
foreach(target IN LISTS KAVRO_KIT_PROGRAMS KAVRO_KIT_LIBEXEC KAVRO_KIT_LIBRARIES KAVRO_KIT_PLUGINS
               ITEMS kavro-icons KavroInstaller)
  if(TARGET ${target})
    add_dependencies(kit ${target})
  endif()
endforeach()
