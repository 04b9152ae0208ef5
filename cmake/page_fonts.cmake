# The page's fonts: open fonts from the npm registry (scripts/install-deps.sh installs them),
# subset at build time with Debian's fonttools into the two files the page asks for.
# Sets UXA_PAGE_EXTRA_ASSETS to the generated files, for the embedding of the page's assets.

set(UXA_PAGE_FONT_DIR ${CMAKE_BINARY_DIR}/page)
set(UXA_PAGE_FONTS ${UXA_PAGE_FONT_DIR}/setup-serif.ttf ${UXA_PAGE_FONT_DIR}/uxa-sans.woff2)
set(UXA_PAGE_FONT_SOURCES
  ${CMAKE_SOURCE_DIR}/node_modules/@fontsource-variable/newsreader/files/newsreader-latin-opsz-normal.woff2
  ${CMAKE_SOURCE_DIR}/node_modules/@fontsource-variable/inter/files/inter-latin-wght-normal.woff2)

# Debian's own python3 carries python3-fonttools; a python3 of another install may not.
find_program(UXA_FONT_PYTHON NAMES python3 HINTS /usr/bin NO_DEFAULT_PATH)
if(NOT UXA_FONT_PYTHON)
  find_program(UXA_FONT_PYTHON NAMES python3)
endif()

set(UXA_PAGE_FONTS_OK TRUE)
foreach(source IN LISTS UXA_PAGE_FONT_SOURCES)
  if(NOT EXISTS ${source})
    set(UXA_PAGE_FONTS_OK FALSE)
  endif()
endforeach()
if(UXA_FONT_PYTHON)
  execute_process(COMMAND ${UXA_FONT_PYTHON} -c "import fontTools.subset, fontTools.varLib.instancer, brotli"
    RESULT_VARIABLE UXA_FONTTOOLS_MISSING OUTPUT_QUIET ERROR_QUIET)
else()
  set(UXA_FONTTOOLS_MISSING 1)
endif()
if(UXA_FONTTOOLS_MISSING)
  set(UXA_PAGE_FONTS_OK FALSE)
endif()

if(UXA_PAGE_FONTS_OK)
  add_custom_command(
    OUTPUT ${UXA_PAGE_FONTS}
    COMMAND ${UXA_FONT_PYTHON} ${CMAKE_SOURCE_DIR}/scripts/subset_fonts.py
            ${CMAKE_SOURCE_DIR}/node_modules ${UXA_PAGE_FONT_DIR}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/subset_fonts.py ${UXA_PAGE_FONT_SOURCES}
    COMMENT "Subsetting the page's fonts"
    VERBATIM)
  add_custom_target(page_fonts DEPENDS ${UXA_PAGE_FONTS})
  set(UXA_PAGE_EXTRA_ASSETS ${UXA_PAGE_FONTS})
else()
  # The page still works with the system's fonts; the release build must not ship that way.
  message(WARNING "The page's fonts can't be made (run scripts/install-deps.sh: npm fonts, python3-fonttools, "
    "python3-brotli); the page falls back to the system's fonts.")
  set(UXA_PAGE_EXTRA_ASSETS "")
endif()
