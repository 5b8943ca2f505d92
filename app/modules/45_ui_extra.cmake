# The kit's drawn pieces and small animations (covers, empty state, rings,
# badges, answer tiles, pulse, sparkle), its disclosure and navigation
# components (save indicator, notices, source info, menu heading, top bar),
# choice chips, the paged view, tick boxes, single lines of user text and menu rows, and the
# ink and paper controls.
velora_module(NAME ui_extra
  SOURCES
    ui/components/elided_lines.cpp ui/components/transform_effect.cpp ui/components/motion_wrapper.cpp
    ui/components/notebook_colors.h ui/components/notebook_cover.cpp ui/components/folder_cover.cpp
    ui/components/empty_state.cpp ui/components/progress_ring.cpp ui/components/type_badge.cpp
    ui/components/answer_reveal.cpp ui/components/answer_tile.cpp ui/components/origin_tag.cpp
    ui/components/pulse.cpp ui/components/gold_sparkle.cpp
    ui/components/menu_heading.cpp ui/components/anchored_popup.cpp ui/components/source_info_button.cpp
    ui/components/notices_button.cpp ui/components/save_indicator.cpp ui/components/app_top_bar.cpp
    ui/components/choice_chip.cpp ui/components/tick_box.cpp ui/components/elided_label.cpp ui/components/menu_row.cpp
    ui/components/linear_progress.cpp ui/components/toggle_switch.cpp paged_view.cpp
    screens/editor/ink_controls.cpp
  DEPS velora_ui velora_library velora_pages velora_language velora_models velora_core
       Qt6::Widgets QCoro6::Core)
