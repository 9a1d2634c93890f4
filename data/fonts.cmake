# The fonts the program carries, rasterised at build time by data/fontgen.cpp
# into glyph tables; the program loads no font file.
# - The VGA BIOS's 8x16, 8x14 and 8x8 fonts, from Debian's fonts-pc TrueType
#   copies of the PC ROM fonts, in CP437 order (platform/pc/rom_fonts).
# - The Amiga's font, from Debian's fonts-amiga, in ISO 8859-1 order, for
#   the pictures whose SAUCE record names an Amiga font (services/fonts).
find_package(Freetype REQUIRED)
find_file(B800_FONT_VGA8 Px_IBM_VGA8.ttf PATHS /usr/share/fonts/pc REQUIRED NO_DEFAULT_PATH)
find_file(B800_FONT_EGA8 Px_IBM_EGA8.ttf PATHS /usr/share/fonts/pc REQUIRED NO_DEFAULT_PATH)
find_file(B800_FONT_CGA Px_IBM_CGA.ttf PATHS /usr/share/fonts/pc REQUIRED NO_DEFAULT_PATH)
find_file(B800_FONT_AMIGA Amiga-Regular.ttf PATHS /usr/share/fonts/truetype/amiga REQUIRED NO_DEFAULT_PATH)

add_executable(fontgen ${CMAKE_SOURCE_DIR}/data/fontgen.cpp ${CMAKE_SOURCE_DIR}/platform/pc/cp437.cpp)
target_include_directories(fontgen PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(fontgen PRIVATE Freetype::Freetype)

set(B800_ROM_FONTS ${CMAKE_BINARY_DIR}/generated/rom_fonts.inc)
set(B800_AMIGA_FONT ${CMAKE_BINARY_DIR}/generated/amiga_font.inc)
# The EGA font's em is 16 pixels, of which its cell is 14.
add_custom_command(
  OUTPUT ${B800_ROM_FONTS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND fontgen ${B800_ROM_FONTS} FONT_8X16 ${B800_FONT_VGA8} 16 16 cp437 FONT_8X14 ${B800_FONT_EGA8} 16 14 cp437
          FONT_8X8 ${B800_FONT_CGA} 8 8 cp437
  DEPENDS fontgen ${B800_FONT_VGA8} ${B800_FONT_EGA8} ${B800_FONT_CGA}
  COMMENT "Rasterising the VGA BIOS fonts"
  VERBATIM)
# Drawn at 128 pixels an em: each of the font's pixels is a bar of 8 by 8.
add_custom_command(
  OUTPUT ${B800_AMIGA_FONT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND fontgen ${B800_AMIGA_FONT} AMIGA_8X16 ${B800_FONT_AMIGA} 128 16 latin1-scanlines
  DEPENDS fontgen ${B800_FONT_AMIGA}
  COMMENT "Rasterising the Amiga font"
  VERBATIM)
add_custom_target(b800_font_tables DEPENDS ${B800_ROM_FONTS} ${B800_AMIGA_FONT})
