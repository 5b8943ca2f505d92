# The UI kit: tokens, type, theme, painted components, and the main window's
# navigator and overlay hosts.
velora_module(NAME ui
  SOURCES
    ui/app_colors.cpp ui/app_type.cpp ui/app_space.cpp ui/app_motion.cpp ui/app_shadow.cpp
    ui/appearance.cpp ui/theme.cpp ui/theme_notifier.cpp ui/fonts.cpp ui/icons.cpp ui/text_block.cpp ui/spinner.cpp
    ui/flow_layout.cpp ui/kit_widget.cpp ui/page_transitions.cpp ui/license_registry.cpp
    ui/font_licenses.cpp ui/library_licenses.cpp ui/panel.cpp ui/platform_settings.cpp ui/tabular_digits.cpp
    ui/native_widgets.cpp ui/haptics.cpp
    ui/components/pressable.cpp ui/components/app_button.cpp ui/components/app_card.cpp
    ui/components/app_text.cpp ui/components/app_text_field.cpp ui/components/text_controller.h
    ui/components/app_dialog.cpp ui/components/segmented_pills.cpp ui/components/inline_message.cpp
    ui/components/status_pill.cpp ui/components/section_header.cpp ui/components/eyebrow.cpp
    ui/components/hero_card.cpp ui/components/steps_row.cpp ui/components/text_button.cpp
    ui/components/icon_button.cpp ui/components/icon_glyph.cpp ui/components/snack_bar.cpp ui/components/app_slider.cpp
    ui/navigator.cpp ui/overlay_host.cpp ui/reading_order.cpp ui/press_takeover.cpp ui/rebuilt_section.cpp
  DEPS velora_language velora_app_core velora_core velora_desktop_settings Qt6::Widgets Qt6::Svg QCoro6::Core)
# The kit compiles without waiting for the modules below it to finish building.
set_property(TARGET velora_ui PROPERTY OPTIMIZE_DEPENDENCIES ON)
