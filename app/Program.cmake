# The client program mahjong-client: the application object in the window loop or headless, optionally
# under a UI script. It draws through the GL driver, so sanitizer builds run it without leak checking, as
# the pixel tests do.
add_executable(mahjong-client main.cpp)
target_link_libraries(mahjong-client PRIVATE mj_options mj_leak_suppressions mj_pixel_test_options app ui_driver
                                             game_mj server net voice engine_render engine)
target_compile_definitions(mahjong-client PRIVATE MJ_DEFAULT_ASSETS_DIR="${PROJECT_SOURCE_DIR}/assets/")
