# The application's shell: start-up and the root view, first-run setup, and
# the home view with its tabs and start-up chain.
velora_module(NAME shell
  SOURCES
    main.cpp screens/home/home_screen.cpp onboarding/setup_screen.cpp
  DEPS velora_library_screen velora_study_material velora_study_hub velora_study_tools velora_preparation_progress velora_account_screens velora_shell_parts velora_share_flow velora_import velora_ui_extra velora_ui velora_recordings velora_trash velora_library velora_search velora_files
       velora_account velora_language velora_models velora_core velora_app_channels velora_channel Qt6::Widgets Qt6::Network
       QCoro6::Core)

# The application's mark, rendered from its SVG into the asset folder.
add_executable(velora_render_svg ${PROJECT_SOURCE_DIR}/cmake/tools/render_svg.cpp)
target_link_libraries(velora_render_svg PRIVATE Qt6::Gui Qt6::Svg)
set(_mark_svg ${PROJECT_SOURCE_DIR}/assets/images/velora-mark.svg)
set(_mark_png ${VELORA_ASSET_DIR}/images/velora-mark.png)
add_custom_command(OUTPUT ${_mark_png}
  COMMAND velora_render_svg ${_mark_svg} ${_mark_png} 192
  DEPENDS ${_mark_svg} velora_render_svg
  COMMENT "Rendering the application mark"
  VERBATIM)
add_custom_target(velora_mark ALL DEPENDS ${_mark_png})
add_dependencies(velora_shell velora_mark)
