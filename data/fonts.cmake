# The rasteriser's fonts: the VGA 8x16 and 8x8 glyphs, rasterised at build
# time by data/fontgen.cpp from Debian's fonts-pc TrueType copies of the PC
# ROM fonts into CP437-ordered tables. The program loads no font file.
find_package(Freetype REQUIRED)
find_file(B800_FONT_VGA8 Px_IBM_VGA8.ttf PATHS /usr/share/fonts/pc REQUIRED NO_DEFAULT_PATH)
find_file(B800_FONT_CGA Px_IBM_CGA.ttf PATHS /usr/share/fonts/pc REQUIRED NO_DEFAULT_PATH)

add_executable(fontgen ${CMAKE_SOURCE_DIR}/data/fontgen.cpp ${CMAKE_SOURCE_DIR}/platform/pc/cp437.cpp)
target_include_directories(fontgen PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(fontgen PRIVATE Freetype::Freetype)

set(B800_FONT_TABLES ${CMAKE_BINARY_DIR}/generated/font_tables.inc)
add_custom_command(
  OUTPUT ${B800_FONT_TABLES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND fontgen ${B800_FONT_VGA8} ${B800_FONT_CGA} ${B800_FONT_TABLES}
  DEPENDS fontgen ${B800_FONT_VGA8} ${B800_FONT_CGA}
  COMMENT "Rasterising the VGA fonts"
  VERBATIM)
add_custom_target(b800_font_tables DEPENDS ${B800_FONT_TABLES})
