# The browser's banner: data/banner.ans, drawn at build time through the
# project's own interpreter into the 2,400-byte image that the browser copies
# to the top of the screen.
add_executable(bannergen ${CMAKE_SOURCE_DIR}/data/bannergen.cpp)
target_include_directories(bannergen PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(bannergen PRIVATE b800_ansi)

set(B800_BANNER_IMAGE ${CMAKE_BINARY_DIR}/generated/banner_image.inc)
add_custom_command(
  OUTPUT ${B800_BANNER_IMAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND bannergen ${CMAKE_SOURCE_DIR}/data/banner.ans ${B800_BANNER_IMAGE}
  DEPENDS bannergen ${CMAKE_SOURCE_DIR}/data/banner.ans
  COMMENT "Drawing the banner image"
  VERBATIM)
add_custom_target(b800_banner_image DEPENDS ${B800_BANNER_IMAGE})
target_sources(b800_browser PRIVATE ${B800_BANNER_IMAGE})
add_dependencies(b800_browser b800_banner_image)
