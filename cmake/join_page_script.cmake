# cmake -DDIR=<src/page/app> -DOUT=<app.js> [-DLISTS=<generated part>] -P join_page_script.cmake
# Joins the page's script, written one file per screen, into the one app.js the page loads,
# in the order DIR/parts.txt names them. The generated part (lists from src/answers/data/)
# follows the first part, so every screen can use it.
file(STRINGS ${DIR}/parts.txt parts)
set(text "")
foreach(part IN LISTS parts)
  file(READ ${DIR}/${part} body)
  string(APPEND text "${body}")
  if(LISTS)
    file(READ ${LISTS} body)
    string(APPEND text "${body}")
    set(LISTS "")
  endif()
endforeach()
file(WRITE ${OUT}.new "${text}")
file(RENAME ${OUT}.new ${OUT})
